// SDL keeps its desktop-bus connection and some X11 library state for the whole
// process (the cursor tests start it under a private X server); the leak
// checker is told about those, not about anything of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libSDL2-2.0.so\n"; }
