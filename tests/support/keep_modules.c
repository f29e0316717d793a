/* Preloaded into programs that tests run in the sanitizer build. The GL libraries unload Mesa's
 * driver at exit, before LeakSanitizer looks; the driver's allocations then show as leaks from an
 * unknown module, which no suppression can name. Keeping every module loaded lets the
 * suppressions in tests/lsan.supp recognise them. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
