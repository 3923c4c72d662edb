// The one version and who publishes it, as each carrier on Linux shows them: ddxhost's
// --version and -V, and every LV2 plug-in as lilv, the library hosts use, reads it.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <string>

#include "ddx_version.h"
#include "lv2/lv2_test_support.h"

namespace {

using namespace lv2test;

TEST(Version, DdxhostPrintsItForBothFlags) {
  for (const char* flag : {"--version", "-V"}) {
    SCOPED_TRACE(flag);
    const CommandResult r = RunCommand(Quote(DDX_HOST_PATH) + " " + flag);
    EXPECT_EQ(r.status, 0);
    // Adjacent literals join at compile time, so DDX_VERSION has to be a string literal; the
    // comparison is exact, down to the single newline.
    EXPECT_EQ(r.output, "ddxhost " DDX_VERSION "\n");
  }
}

// The string and the three numbers are separate macros. The plug-in test compares only with the
// numbers, so this ties them to the text ddxhost prints.
TEST(Version, VersionIsThreeNumbers) {
  EXPECT_EQ(std::string(DDX_VERSION), std::to_string(DDX_VERSION_MAJOR) + "." +
                                          std::to_string(DDX_VERSION_MINOR) + "." +
                                          std::to_string(DDX_VERSION_PATCH));
}

// One value of a plug-in's description as text, or "" when it has none.
std::string Value(LilvWorld* world, const LilvPlugin* plugin, const char* predicate) {
  LilvNode* p = lilv_new_uri(world, predicate);
  LilvNodes* values = lilv_plugin_get_value(plugin, p);
  std::string text;
  // Two values for one predicate give "" just as none does, so a duplicate also fails the caller's
  // comparison.
  if (values && lilv_nodes_size(values) == 1)
    text = lilv_node_as_string(lilv_nodes_get_first(values));
  // The node's string belongs to this collection, so it is copied into text before the free.
  lilv_nodes_free(values);
  lilv_node_free(p);
  return text;
}

TEST(Version, EveryLv2PluginCarriesItWithItsLicenceAndMaintainer) {
  LilvWorld* world = lilv_world_new();
  for (const Bundle& b : Bundles()) {
    // lilv expects a bundle URI to end in a slash.
    LilvNode* uri = lilv_new_file_uri(world, nullptr, (BundleDir(b) + "/").c_str());
    lilv_world_load_bundle(world, uri);
    lilv_node_free(uri);
  }
  int seen = 0;
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
  LILV_FOREACH(plugins, i, plugins) {
    const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
    SCOPED_TRACE(lilv_node_as_uri(lilv_plugin_get_uri(plugin)));
    ++seen;
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    ASSERT_NE(author, nullptr);
    EXPECT_STREQ(lilv_node_as_string(author), DDX_MAINTAINER_NAME);
    // The author node is the caller's to free, unlike the plug-in's URI above.
    lilv_node_free(author);
    EXPECT_EQ(Value(world, plugin, LV2_CORE_PREFIX "minorVersion"),
              std::to_string(DDX_VERSION_MINOR));
    EXPECT_EQ(Value(world, plugin, LV2_CORE_PREFIX "microVersion"),
              std::to_string(DDX_VERSION_PATCH));
    EXPECT_EQ(Value(world, plugin, "http://usefulinc.com/ns/doap#license"),
              "http://opensource.org/licenses/MIT");
  }
  // With no plug-in loaded the loop would check nothing and pass; two per bundle are required.
  EXPECT_EQ(seen, 2 * static_cast<int>(Bundles().size()));
  lilv_world_free(world);
}

}  // namespace
