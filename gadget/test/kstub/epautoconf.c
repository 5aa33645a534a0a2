/* Linux 3.2 compiled this framework helper into each gadget; the stand-in's library (kstub.cpp) provides it. */
