/* Loads AFL++'s GCC instrumentation plugin into a GCC whose version record differs from the one
 * the plugin was built against only in its configuration text (Debian's afl++ 4.04c against
 * gcc 12.2.0-14+deb12u1: "incompatible versions, expected GCC 12.2.0, is 12.2.0"). The plugin
 * is handed the compiler's version record with the configuration text it expects; every other
 * field (base version, date, phase, revision) is left as the compiler gave it, so a plugin for
 * another GCC release is still refused. scripts/fuzz.sh builds this into the folder it hands
 * afl-g++-fast as AFL_PATH. */
#include <dlfcn.h>
#include <stdio.h>

struct plugin_gcc_version {
  const char *basever, *datestamp, *devphase, *revision, *configuration_arguments;
};

int plugin_is_GPL_compatible;

int plugin_init(void *info, struct plugin_gcc_version *version) {
  void *plugin = dlopen(AFL_GCC_PLUGIN, RTLD_NOW | RTLD_GLOBAL);
  if (plugin == NULL) {
    fprintf(stderr, "afl plugin loader: %s\n", dlerror());
    return 1;
  }
  int (*init)(void *, struct plugin_gcc_version *) =
      (int (*)(void *, struct plugin_gcc_version *))dlsym(plugin, "plugin_init");
  if (init == NULL) {
    fprintf(stderr, "afl plugin loader: no plugin_init in %s\n", AFL_GCC_PLUGIN);
    return 1;
  }
  struct plugin_gcc_version matched = *version;
  matched.configuration_arguments = AFL_GCC_CONFIGURATION;
  return init(info, &matched);
}
