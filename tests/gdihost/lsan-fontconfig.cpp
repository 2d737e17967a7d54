// LeakSanitizer: fontconfig's configuration, parsed once per process when the engine makes its
// first font, is reported as leaked in this program (the engine's FcFini exit handler does not
// run before the leak check here). Only fontconfig's own allocations are suppressed; a font,
// string or pattern the engine or the host forgot would still be reported from its own stack.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
