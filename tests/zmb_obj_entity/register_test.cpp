// Finding the entity files of the entity folders and registering them by name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mem_tree.h"
#include "zmb/obj/obEntityManager.h"
#include "zmb/obj/obEntityReader.h"

namespace {

// Checks how entity files found below a folder become entries of the manager's table, from name to
// path. Files are laid out in memory, folders are registered one after another into the same
// table, and the result is copied into a plain string map for comparison. That copy sorts by
// itself, so the table's own order has a separate test.
std::map<std::string, std::string> Registered(const ZMB::EntityManager& table) {
  std::map<std::string, std::string> out;
  for (const auto& [name, path] : table.GetFiles()) out[name.c_str()] = path;
  return out;
}

TEST(RegisterEntityFiles, NamesPathsAndFolders) {
  MemTree tree;
  tree.Write("Units/Foo.ENT.XML", "<entity/>");
  tree.Write("Units/tower.old.ent.xml", "<entity/>");
  tree.Write("Units/notes.xml", "<entity/>");
  tree.Write("Units/ent.xml", "<entity/>");
  tree.Write("Units/.svn/ghost.ent.xml", "<entity/>");
  tree.Write("Units/deep/er/hut.ent.xml", "<entity/>");
  tree.Write("Buildings/hut.ent.xml", "<entity/>");
  tree.Write("Buildings/foo.ent.xml", "<entity/>");
  tree.MakeFolder("Empty");

  ZMB::EntityManager table;
  ZMB::RegisterEntityFiles(table, "Units");
  ZMB::RegisterEntityFiles(table, "Missing");
  ZMB::RegisterEntityFiles(table, "Empty");
  // The suffix is matched in any letter case and cut off, keeping the name's own case and inner
  // dots. A bare ent.xml has no name to register, and the .svn folder is not searched. Missing and
  // empty folders add nothing.
  EXPECT_EQ(Registered(table), (std::map<std::string, std::string>{
                                   {"Foo", "Units/Foo.ENT.XML"},
                                   {"hut", "Units/deep/er/hut.ent.xml"},
                                   {"tower.old", "Units/tower.old.ent.xml"},
                               }));

  // A later folder's file of the same name replaces the path; names differing
  // in letter case stay apart.
  ZMB::RegisterEntityFiles(table, "Buildings");
  const auto all = Registered(table);
  EXPECT_EQ(all.at("hut"), "Buildings/hut.ent.xml");
  EXPECT_EQ(all.at("Foo"), "Units/Foo.ENT.XML");
  EXPECT_EQ(all.at("foo"), "Buildings/foo.ent.xml");
  EXPECT_EQ(all.size(), 4u);
}

TEST(RegisterEntityFiles, TableIsOrderedByTheNamesBytes) {
  ZMB::EntityManager table;
  for (const char* name : {"b", "B", "a", "_x", "ab"}) table.SetFile(QTK::StringId(name), name);
  std::string order;
  for (const auto& entry : table.GetFiles()) order += std::string(entry.first.c_str()) + " ";
  // B (0x42) sorts before _ (0x5F) and a (0x61), whatever the insertion order.
  EXPECT_EQ(order, "B _x a ab b ");
}

}  // namespace
