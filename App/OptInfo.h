// Result of checks and actions of pages, parameters and the remote paths;
// the user sees a failure as a timed tip.
#pragma once

enum OPT_INFO {
    OptNothing = -1,
    OptOK = 0,
    OptInvalid = 1,
    OptErrMethod = 2,
    OptErrDataType = 3,
    OptNullPointer = 4,
    OptOutOfRange = 5,
    OptExt10MInvalid = 6,
    OptWaveformLimit = 7,
    OptFileInexistence = 8,
    OptSelAnalogChannel = 9,
    OptErrFile = 10,
};
