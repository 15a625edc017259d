/*
 * Parses entity descriptions into EntityPersist and turns their attribute texts into numbers,
 * points and surface kinds. Load hands the object to the XML parser, whose calls arrive at
 * ReadElement for an element and at EndRead for its end. Flags set by the one and cleared by the
 * other decide whether a value goes to the open mesh description, the open state or the base
 * state. A surface is gathered in one scratch member and stored at its end. The kGiven bits note
 * what a state specifies itself, so the entity builder can tell that from a default.
 */
#include "zmb/obj/obEntityReader.h"

#include <locale.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "qtk/fs/fsInterfaces.h"
#include "qtk/sys/hash/crHash.h"
#include "zmb/obj/obEntityManager.h"

namespace ZMB {

using QTK::i32;
using QTK::IXmlElement;
using QTK::Point;
using QTK::StringId;

namespace {

// Element and attribute names of the format, interned once.
namespace Keys {
const StringId entity("entity");
const StringId path("path");
const StringId inherit("inherit");
const StringId state("state");
const StringId id("id");
const StringId mesh_description("mesh_description");
const StringId lod("lod");
const StringId idx("idx");
const StringId distance("distance");
const StringId mesh("mesh");
const StringId file("file");
const StringId mesh_ref("mesh_ref");
const StringId ref("ref");
const StringId material("material");
const StringId size("size");
const StringId width("width");
const StringId height("height");
const StringId anim("anim");
const StringId duration("duration");
const StringId action_moment("action_moment");
const StringId attach("attach");
const StringId name("name");
const StringId bone("bone");
const StringId spot_pos("spot_pos");
const StringId spot_angle("spot_angle");
const StringId spot_rot("spot_rot");
const StringId spot_scale("spot_scale");
const StringId flags("flags");
const StringId noshadow("noshadow");
const StringId terraindecal("terraindecal");
const StringId step("step");
const StringId length("length");
const StringId vector("vector");
const StringId surf("surf");
const StringId type("type");
const StringId points("points");
const StringId bsphere("bsphere");
const StringId value("value");
const StringId collision_sphere("collision_sphere");
const StringId collision_box("collision_box");
const StringId box("box");
const StringId min("min");
const StringId max("max");
}  // namespace Keys

// Kind for surfaces of unknown type. It equals the position of "blockpass" in SurfaceKindNames, so
// the two must change together.
constexpr int kBlockPass = 9;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One decimal integer after optional blanks and a sign, saturated to 32 bits.
// False, with p unchanged, when no digit follows.
bool ReadInt(const char*& p, i32& out) {
  const char* q = p;
  while (IsBlank(*q)) ++q;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  QTK::i64 v = 0;
  for (; *q >= '0' && *q <= '9'; ++q) {
    // Digits beyond the guard are consumed but not added, which keeps v within 64 bits yet outside
    // the 32-bit range. "99999999999" stops growing at 9999999999 and is clamped to 2147483647.
    if (v <= QTK::i64{1} << 32) v = v * 10 + (*q - '0');
  }
  if (negative) v = -v;
  out = static_cast<i32>(std::clamp<QTK::i64>(v, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
  p = q;
  return true;
}

// n values separated by single commas, each read by `one` (which answers false,
// consuming nothing, where no value stands); reading stops at the first
// mismatch and the fields after it keep their values.
template <class T, class ReadOne>
void ReadTuple(const char* text, T* out, int n, ReadOne one) {
  // With n = 3, "4,,6" sets the first field to 4 and stops at the second comma. The other fields
  // keep what the caller put there, which callers use for defaults.
  if (!text) return;
  const char* p = text;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // Blanks are skipped ahead of a value but not behind one, so "1 ,2" yields just the 1.
      if (*p != ',') return;
      ++p;
    }
    if (!one(p, out[i])) return;
  }
}

void ReadIntTuple(const char* text, i32* out, int n) { ReadTuple(text, out, n, ReadInt); }

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Decimal numbers with a period as decimal point, in the "C" locale.
void ReadFloatTuple(const char* text, float* out, int n) {
  ReadTuple(text, out, n, [](const char*& p, float& value) {
    char* end = nullptr;
    const float v = strtof_l(p, &end, CLocale());
    // strtof_l leaves end at p when it finds no number. The fixed locale matters because a comma
    // taken as decimal point would swallow the separator between two fields.
    if (end == p) return false;
    value = v;
    p = end;
    return true;
  });
}

std::string Attribute(IXmlElement* element, const StringId& key) { return element->GetAttributeString(key); }

// The position in this array is the kind number stored with a surface. Moving an entry would
// change what the numbers mean, including the 0 and 9 for which the entity builder has special
// cases. Empty names fill the places of kinds that cannot be named in a description.
const std::array<StringId, Entity::kSurfaceKinds>& SurfaceKindNames() {
  static const std::array<StringId, Entity::kSurfaceKinds> names = {
      StringId("terrain"), StringId("bridge_arc"), StringId("bridge_column"), StringId("collision"),
      StringId("clear_road"), StringId("height"), StringId("gate"), StringId("service"), StringId(),
      StringId("blockpass"), StringId("walk"), StringId(), StringId(), StringId(), StringId(), StringId(),
      StringId(), StringId(), StringId(), StringId()};
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

bool EntityPersist::Load(const char* path) {
  // False means a missing file or an exception while opening or parsing. The lists are not
  // cleared, so elements read before a failure remain and a second Load adds to them.
  if (!QTK::FS::Exists(path)) return false;
  try {
    QTK::RCPtr<QTK::IBlock> block = QTK::FS::Open(path, QTK::FS::fRead | QTK::FS::fShareRead);
    QTK::RCPtr<QTK::IXmlParser> parser = QTK::CreateXmlParser();
    m_bInState = false;
    m_bInSurface = false;
    m_bInMeshDescription = false;
    parser->Parse(block, this);
  } catch (...) {
    return false;
  }
  return true;
}

EntityPersist::State& EntityPersist::CurrentState() {
  // What stands outside a state goes to the base state. The reference must not be kept while
  // further states are read, because the growing vector may move its elements.
  return m_bInState && !m_states.empty() ? m_states.back() : m_base;
}

EntityPersist::MeshDescription* EntityPersist::CurrentMeshDescription() {
  return m_bInMeshDescription && !m_meshDescriptions.empty() ? &m_meshDescriptions.back() : nullptr;
}

EntityPersist::Lod* EntityPersist::CurrentMeshDescriptionLod() {
  MeshDescription* m = CurrentMeshDescription();
  return m && m_bInLod && !m->m_lods.empty() ? &m->m_lods.back() : nullptr;
}

// Stores one element's attributes by its name. Inside a mesh description, meshes, materials, spots
// and bounds go to the description, while mesh_ref, anim and step go to the current state even
// there. Unknown elements are ignored.
void EntityPersist::ReadElement(IXmlElement* element) {
  StringId name;
  element->GetNameId(name);
  MeshDescription* m = CurrentMeshDescription();
  // Inside a lod of a mesh description: the mesh and material elements belong
  // to that lod (nothing, when the description has no lod to take them).
  const bool inMeshLod = m && m_bInLod;

  if (name == Keys::entity) {
    m_strPath = Attribute(element, Keys::path);
  } else if (name == Keys::inherit) {
    m_inherits.push_back(Inherit{Attribute(element, Keys::entity), Attribute(element, Keys::mesh_ref)});
  } else if (name == Keys::state) {
    State s;
    s.m_strName = Attribute(element, Keys::id);
    // The first letter is lowered, so "Walk" and "walk" give the same state name; the other
    // letters keep their case.
    if (!s.m_strName.empty() && s.m_strName[0] >= 'A' && s.m_strName[0] <= 'Z') s.m_strName[0] += 'a' - 'A';
    m_states.push_back(std::move(s));
    m_bInState = true;
  } else if (name == Keys::mesh_description) {
    MeshDescription d;
    d.m_strId = Attribute(element, Keys::id);
    m_meshDescriptions.push_back(std::move(d));
    m_bInMeshDescription = true;
  } else if (name == Keys::lod) {
    Lod l;
    l.m_nIdx = element->GetAttributeInt(Keys::idx);
    l.m_nDistance = element->GetAttributeInt(Keys::distance);
    // Outside a mesh description the lod joins the last state, open or not;
    // before the first state it has nowhere to go.
    if (m) {
      m->m_lods.push_back(std::move(l));
    } else if (!m_states.empty()) {
      m_states.back().m_lods.push_back(std::move(l));
    }
    m_bInLod = true;
  } else if (name == Keys::mesh) {
    std::string file = Attribute(element, Keys::file);
    if (inMeshLod) {
      if (Lod* l = CurrentMeshDescriptionLod()) l->m_strMesh = std::move(file);
    } else if (m) {
      m->m_strMesh = std::move(file);
    } else {
      State& s = CurrentState();
      s.m_strMesh = std::move(file);
      // Without this bit the builder would take the mesh file of the state's description instead.
      s.m_nGiven |= kGivenMesh;
    }
  } else if (name == Keys::mesh_ref) {
    CurrentState().m_strMeshRef = Attribute(element, Keys::ref);
  } else if (name == Keys::material) {
    Material material{Attribute(element, Keys::id), Attribute(element, Keys::file)};
    if (inMeshLod) {
      if (Lod* l = CurrentMeshDescriptionLod()) l->m_materials.push_back(std::move(material));
    } else if (m) {
      m->m_materials.push_back(std::move(material));
    } else {
      CurrentState().m_materials.push_back(std::move(material));
    }
  } else if (name == Keys::size) {
    if (!m) {
      State& s = CurrentState();
      s.m_nDecalWidth = element->GetAttributeInt(Keys::width);
      s.m_nDecalHeight = element->GetAttributeInt(Keys::height);
    }
  } else if (name == Keys::anim) {
    State& s = CurrentState();
    // A missing file attribute leaves an earlier animation in place, while the two times are
    // overwritten either way.
    if (const char* file = element->GetAttribute(Keys::file)) s.m_strAnim = file;
    s.m_tDuration = element->GetAttributeInt(Keys::duration);
    s.m_tActionMoment = element->GetAttributeInt(Keys::action_moment);
  } else if (name == Keys::attach) {
    Spot spot;
    ReadSpot(element, spot);
    if (m) {
      m->m_spots.push_back(std::move(spot));
    } else {
      State& s = CurrentState();
      s.m_spots.push_back(std::move(spot));
      s.m_nGiven |= kGivenSpots;
    }
  } else if (name == Keys::flags) {
    // A value other than 1 changes nothing, so the flags can be switched on but not off again.
    if (element->GetAttributeInt(Keys::noshadow) == 1) {
      if (m) {
        m->m_bNoShadow = true;
      } else {
        State& s = CurrentState();
        s.m_bNoShadow = true;
        s.m_nGiven |= kGivenNoShadow;
      }
    }
    if (element->GetAttributeInt(Keys::terraindecal) == 1 && !m) CurrentState().m_bTerrainDecal = true;
  } else if (name == Keys::step) {
    State& s = CurrentState();
    const i32 length = element->GetAttributeInt(Keys::length);
    // Zero counts as not given and leaves an earlier length in place.
    if (length != 0) s.m_nStepLength = length;
    const char* vector = element->GetAttribute(Keys::vector);
    if (vector && *vector) ReadIntTuple(vector, s.m_ptStep, 3);
  } else if (name == Keys::surf) {
    ReadSurface(element);
  } else if (name == Keys::bsphere) {
    i32 sphere[4];
    i32* centre;
    i32* radius;
    if (m) {
      centre = m->m_ptSphereCentre;
      radius = &m->m_nSphereRadius;
    } else {
      State& s = CurrentState();
      centre = s.m_ptSphereCentre;
      radius = &s.m_nSphereRadius;
      s.m_nGiven |= kGivenSphere;
    }
    // The present values are copied in first because unread fields stay as they are: "10,20"
    // changes x and y and keeps z and the radius.
    std::copy(centre, centre + 3, sphere);
    sphere[3] = *radius;
    ReadIntTuple(element->GetAttribute(Keys::value), sphere, 4);
    std::copy(sphere, sphere + 3, centre);
    *radius = sphere[3];
  } else if (name == Keys::collision_sphere) {
    if (m) {
      CollisionSphere c;
      i32 v[4] = {c.x, c.y, c.z, c.radius};
      ReadIntTuple(element->GetAttribute(Keys::value), v, 4);
      m->m_collisionSpheres.push_back(CollisionSphere{v[0], v[1], v[2], v[3]});
    }
  } else if (name == Keys::collision_box) {
    if (m) {
      CollisionBox c;
      // The order is the centre and then three edges, as the entity builder splits them.
      ReadIntTuple(element->GetAttribute(Keys::value), c.values, 12);
      m->m_collisionBoxes.push_back(c);
    }
  } else if (name == Keys::box) {
    const char* min = element->GetAttribute(Keys::min);
    const char* max = element->GetAttribute(Keys::max);
    if (m) {
      if (min) ReadIntTuple(min, m->m_ptBoxMin, 3);
      if (max) ReadIntTuple(max, m->m_ptBoxMax, 3);
    } else {
      State& s = CurrentState();
      if (min) ReadIntTuple(min, s.m_ptBoxMin, 3);
      if (max) ReadIntTuple(max, s.m_ptBoxMax, 3);
      // The box counts as given even with one corner; the other keeps its previous value and the
      // description's box is not used.
      s.m_nGiven |= kGivenBox;
    }
  }
}

void EntityPersist::ReadSpot(IXmlElement* element, Spot& spot) {
  if (const char* bone = element->GetAttribute(Keys::bone)) spot.m_strBone = bone;
  if (const char* name = element->GetAttribute(Keys::name)) {
    spot.m_strName = name;
    // "FIRE" and "fire" both become "Fire". The builder depends on this form when it matches a
    // state's spots against the description's and checks for a leading capital.
    for (char& c : spot.m_strName) {
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    }
    if (!spot.m_strName.empty() && spot.m_strName[0] >= 'a' && spot.m_strName[0] <= 'z') {
      spot.m_strName[0] -= 'a' - 'A';
    }
  }
  if (const char* scale = element->GetAttribute(Keys::spot_scale)) {
    // A point in the text marks a factor, otherwise the number is a percentage: "1.5" becomes 150
    // and "150" stays 150. Negative factors become 0.
    if (std::strchr(scale, '.')) {
      const i32 percent = QTK::TruncateToI32(element->GetAttributeFloat(Keys::spot_scale) * 100.0f);
      spot.m_nScale = percent > 0 ? percent : 0;
    } else {
      spot.m_nScale = element->GetAttributeInt(Keys::spot_scale);
    }
  }
  ReadIntTuple(element->GetAttribute(Keys::spot_pos), spot.m_ptPos, 3);
  ReadIntTuple(element->GetAttribute(Keys::spot_angle), &spot.m_nAngle, 1);
  ReadFloatTuple(element->GetAttribute(Keys::spot_rot), spot.m_rot, 4);
}

void EntityPersist::ReadSurface(IXmlElement* element) {
  const std::string type = Attribute(element, Keys::type);
  // For these types m_bInSurface stays unset, so EndRead stores nothing for the element.
  if (type.empty() || strcasecmp(type.c_str(), "road") == 0) return;
  i32 kind = kBlockPass;
  if (!ParseSurfaceKind(type.c_str(), kind)) kind = kBlockPass;
  m_surface.m_nKind = kind;
  m_bInSurface = true;
  const char* points = element->GetAttribute(Keys::points);
  if (points && *points) ParseSurfacePoints(points, m_surface.m_points);
  m_surface.m_strText = Attribute(element, Keys::name);
}

void EntityPersist::EndRead(IXmlElement* element) {
  StringId name;
  element->GetNameId(name);
  if (name == Keys::state) {
    m_bInState = false;
  } else if (name == Keys::mesh_description) {
    m_bInMeshDescription = false;
  } else if (name == Keys::lod) {
    m_bInLod = false;
  } else if (name == Keys::surf) {
    // Without this test the end of a skipped surface would store the previous one again.
    if (!m_bInSurface) return;
    if (MeshDescription* m = CurrentMeshDescription()) {
      m->m_surfaces.push_back(m_surface);
    } else {
      CurrentState().m_surfaces.push_back(m_surface);
    }
    m_bInSurface = false;
  }
}

// ---------------------------------------------------------------------------
// Surfaces

i32 ParseEntityInteger(const char* text) {
  // Text behind the number is ignored and text without one gives 0: "12abc" is 12, "abc" is 0.
  i32 value = 0;
  if (text && ReadInt(text, value)) return value;
  return 0;
}

StringId GetSurfaceKindName(i32 kind) {
  if (kind < 0 || kind >= Entity::kSurfaceKinds) return StringId();
  return SurfaceKindNames()[static_cast<size_t>(kind)];
}

bool ParseSurfaceKind(const char* text, i32& kind) {
  if (!text || !*text) return false;
  const auto& names = SurfaceKindNames();
  for (i32 k = 0; k < Entity::kSurfaceKinds; ++k) {
    const StringId& n = names[static_cast<size_t>(k)];
    // Case is ignored, and kind is left untouched when no name matches.
    if (!n.IsEmpty() && strcasecmp(n.c_str(), text) == 0) {
      kind = k;
      return true;
    }
  }
  return false;
}

// Splits the text at semicolons. "10,20;30,40,5;" gives (10, 20) without z and (30, 40, 5). An
// entry without a comma is dropped, and a semicolon at the end adds nothing.
void ParseSurfacePoints(const char* text, std::vector<Point>& points) {
  points.clear();
  if (!text) return;
  const char* entry = text;
  while (*entry) {
    const char* stop = std::strchr(entry, ';');
    const char* end = stop ? stop : entry + std::strlen(entry);
    const char* comma = static_cast<const char*>(std::memchr(entry, ',', static_cast<size_t>(end - entry)));
    if (comma) {
      i32 xy[2] = {0, 0};
      // The reading is not told where the entry ends, but a semicolon is neither digit nor comma,
      // so it stops there and a missing number stays 0.
      ReadIntTuple(entry, xy, 2);
      Point p(xy[0], xy[1]);
      const char* second =
          static_cast<const char*>(std::memchr(comma + 1, ',', static_cast<size_t>(end - (comma + 1))));
      // The second comma is what gives the point a z; it becomes 0 when no number follows.
      if (second) {
        const char* z = second + 1;
        i32 value = 0;
        if (!ReadInt(z, value)) value = 0;
        p.z = value;
      }
      points.push_back(p);
    }
    if (!stop) break;
    entry = stop + 1;
  }
}

// Gives a hash for each surface kind, 0 for a kind without triangles. Sorting a triangle's corners
// by x and then y makes the hash independent of their order in the file, as long as the corners
// differ in x or y.
void ComputeSurfaceHashes(const std::vector<EntityPersist::Surface>& surfaces,
                          std::array<i32, Entity::kSurfaceKinds>& hashes) {
  using Triangle = std::array<Point, 3>;
  std::array<std::vector<Triangle>, Entity::kSurfaceKinds> lists;
  const auto byXY = [](const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
  for (const EntityPersist::Surface& s : surfaces) {
    if (s.m_points.size() < 3 || s.m_nKind < 0 || s.m_nKind >= Entity::kSurfaceKinds) continue;
    Triangle t = {s.m_points[0], s.m_points[1], s.m_points[2]};
    std::sort(t.begin(), t.end(), byXY);
    lists[static_cast<size_t>(s.m_nKind)].push_back(t);
  }
  for (int k = 0; k < Entity::kSurfaceKinds; ++k) {
    std::vector<Triangle>& list = lists[static_cast<size_t>(k)];
    if (list.empty()) {
      hashes[static_cast<size_t>(k)] = 0;
      continue;
    }
    // Triangles are put in descending order of their first corner, so the order of the surfaces
    // does not count while those corners differ.
    std::sort(list.begin(), list.end(), [&](const Triangle& a, const Triangle& b) { return byXY(b[0], a[0]); });
    std::vector<unsigned char> bytes;
    bytes.reserve(list.size() * 36);
    for (const Triangle& t : list) {
      for (const Point& p : t) {
        for (i32 v : {p.x, p.y, p.z}) {
          const QTK::u32 u = static_cast<QTK::u32>(v);
          // Writing the lowest byte first by shifts makes the result independent of the machine's
          // byte order: 258 is written as 2, 1, 0, 0. Nine numbers of four bytes make the 36 bytes
          // reserved per triangle.
          for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(u >> shift));
        }
      }
    }
    hashes[static_cast<size_t>(k)] = static_cast<i32>(QTK::SuperFastHash(bytes.data(), static_cast<QTK::u32>(bytes.size())));
  }
}

// ---------------------------------------------------------------------------
// Registration

void RegisterEntityFiles(EntityManager& table, const char* folder) {
  static constexpr char kSuffix[] = ".ent.xml";
  static constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;
  if (!QTK::FS::Exists(folder)) return;
  QTK::RCPtr<QTK::FS::IEnum> listing = QTK::FS::Enum(folder);
  for (; listing->IsValid(); listing->Next()) {
    const char* name = listing->GetName();
    if (listing->GetAttributes() & QTK::FS::aFolder) {
      // Leaving out names that begin with a dot keeps "." and ".." from sending the recursion
      // round in circles.
      if (name[0] != '.') {
        const std::string sub = listing->GetPath();
        RegisterEntityFiles(table, sub.c_str());
      }
      continue;
    }
    const size_t length = std::strlen(name);
    // The length test comes first so that the pointer cannot fall before the start of a short
    // name. The suffix matches in any case and its eight characters are cut off: "Hut.ENT.XML" is
    // registered as "Hut".
    if (length < kSuffixLength || strcasecmp(name + length - kSuffixLength, kSuffix) != 0) continue;
    table.SetFile(StringId(name, length - kSuffixLength), listing->GetPath());
  }
}

}  // namespace ZMB
