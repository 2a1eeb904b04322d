/* A shared object that is not a whole plug-in module: it defines only the
 * entry points its build names (NEMRIK_HAS_INITIALIZE,
 * NEMRIK_HAS_GET_ENTRY_POINTS), and never NP_Shutdown. A loader must refuse
 * it with the name of the first entry point it lacks. */
int nemrik_partial_module_marker(void) {
  return 1;
}

#ifdef NEMRIK_HAS_INITIALIZE
int NP_Initialize(void* browser, void* plugin) {
  (void)browser;
  (void)plugin;
  return 0;
}
#endif

#ifdef NEMRIK_HAS_GET_ENTRY_POINTS
int NP_GetEntryPoints(void* plugin) {
  (void)plugin;
  return 0;
}
#endif
