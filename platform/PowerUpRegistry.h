// Power-up resets: each module that keeps state outliving a call registers,
// next to that state, the function that brings it back to what a freshly
// powered board holds. BoardPowerUpReset (platform/PowerUp.h) runs them stage
// by stage in the order platform/PowerUp.cpp names.
//
// Registration happens during static initialisation, before main; the
// registry is a function-local static, so no module's registrar runs before
// it exists. A registrar sits in the same source file as the state it resets:
// whenever a static library's object with that state is linked in, its
// registrar is too.
//
// Within a stage the resets run in the order of their names (then of their
// source files): a defined order, not the link order. Resets of one stage
// must not depend on each other; where an order matters they are in
// different stages.
#pragma once

// In the order platform/PowerUp.cpp runs them.
enum class PowerUpStage {
    StopServers,    // servers that post to the command threads stop (VXI-11)
    StopThreads,    // the remote-control threads stop (the USB personalities)
    Platform,       // the board interfaces
    Common,         // checksums
    Expression,     // the expression evaluator
    LCD,            // frame buffers and the screen layout
    Core,           // settings record, wave tables, FPGA, hardware
    Menu,           // menu framework, chrome, keys, text, images
    Pages,          // the function pages
    Communication,  // remote control's state (threads already stopped)
    Wiring,         // start-up wiring: run flags and steps after every reset
};
constexpr int kPowerUpStages = static_cast<int>(PowerUpStage::Wiring) + 1;  // Wiring stays last

using PowerUpResetFn = void (*)();

// Registers fn to run in stage under name; made by KRV_POWER_UP_RESET.
struct PowerUpResetRegistrar {
    PowerUpResetRegistrar(PowerUpStage stage, const char* name, const char* file, PowerUpResetFn fn);
};

// One line next to the state it resets, at namespace scope:
//   KRV_POWER_UP_RESET(Core, FifoReset);
#define KRV_POWER_UP_RESET(stage, fn) \
    static const PowerUpResetRegistrar s_powerUpReset_##fn(PowerUpStage::stage, #fn, __FILE__, fn)

// Runs the resets registered for stage, in their order.
void RunPowerUpStage(PowerUpStage stage);
