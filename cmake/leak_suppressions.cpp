// Linked into the program in the sanitizer build only (LESSON_SANITIZE):
// D-Bus keeps its global state until dbus_shutdown, which SDL leaves to the
// program and this program never needs, so that memory is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
