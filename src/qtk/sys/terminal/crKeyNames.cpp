// The key-name table: the names by which bindings, cameras and scripts name keys.
#include <cstdio>

#include "qtk/sys/terminal/crTerminal.h"

namespace QTK::Terminal {
namespace {

KeyNameTable g_table;
bool g_built = false;  // the table is built once per process

struct NamedKey {
  i32 code;
  const char* name;
};

// Several names may share a code. Each of them finds it, and GetKeyName lists them in this order,
// so 0x0D gives "RETURN,ENTER". Names of more than one character must stand here in upper case,
// because GetKeyCode raises its argument before the lookup.
constexpr NamedKey kNamedKeys[] = {
    {0x01, "LBUTTON"},   {0x02, "RBUTTON"},    {0x03, "CONTROLBREAK"}, {0x04, "MBUTTON"},
    {0x08, "BACKSPACE"}, {0x09, "TAB"},        {0x0C, "CLEAR"},        {0x0D, "RETURN"},
    {0x0D, "ENTER"},     {0x10, "SHIFT"},      {0x11, "CONTROL"},      {0x12, "ALT"},
    {0x13, "PAUSE"},     {0x14, "CAPITAL"},    {0x14, "CAPSLOCK"},     {0x1B, "ESC"},
    {0x20, "SPACE"},     {0x20, " "},          {0x21, "PAGEUP"},       {0x22, "PAGEDOWN"},
    {0x23, "END"},       {0x24, "HOME"},       {0x25, "LEFT"},         {0x26, "UP"},
    {0x27, "RIGHT"},     {0x28, "DOWN"},       {0x29, "SELECT"},       {0x2B, "EXECUTE"},
    {0x2C, "SNAPSHOT"},  {0x2D, "INSERT"},     {0x2E, "DELETE"},       {0x2F, "HELP"},
    {0x6A, "NUMPAD*"},   {0x6A, "MULTIPLY"},   {0x6B, "NUMPAD+"},      {0x6B, "ADD"},
    {0x6C, "NUMPADENTER"}, {0x6C, "SEPARATOR"}, {0x6D, "NUMPAD-"},     {0x6D, "SUBTRACT"},
    {0x6E, "NUMPAD."},   {0x6E, "DECIMAL"},    {0x6F, "NUMPAD/"},      {0x6F, "DIVIDE"},
    {0x90, "NUMLOCK"},   {0x91, "SCROLL"},     {0xA0, "LSHIFT"},       {0xA1, "RSHIFT"},
    {0xA2, "LCTRL"},     {0xA2, "LCONTROL"},   {0xA3, "RCTRL"},        {0xA3, "RCONTROL"},
    {0xA4, "LALT"},      {0xA5, "RALT"},       {0xBA, "SEMICOLON"},    {0xBA, ":"},
    {0xBA, ";"},         {0xBB, "EQUALS"},     {0xBB, "PLUS"},         {0xBB, "+"},
    {0xBB, "="},         {0xBC, "COMMA"},      {0xBC, "<"},            {0xBC, ","},
    {0xBD, "MINUS"},     {0xBD, "_"},          {0xBD, "-"},            {0xBE, "DOT"},
    {0xBE, ">"},         {0xBE, "."},          {0xBF, "SLASH"},        {0xBF, "?"},
    {0xBF, "/"},         {0xC0, "TILDE"},      {0xC0, "~"},            {0xDB, "OPENSQ"},
    {0xDB, "{"},         {0xDB, "["},          {0xDC, "BACKSLASH"},    {0xDC, "|"},
    {0xDC, "\\"},        {0xDD, "CLOSESQ"},    {0xDD, "}"},            {0xDD, "]"},
    {0xDE, "QUOTE"},     {0xDE, "\""},         {0xDE, "'"},
};

}  // namespace

// The first entry of a name wins: adding it again changes neither the index nor the list, so the
// two hold the same names.
void KeyNameTable::Add(const char* name, i32 code) {
  if (m_index.emplace(name, code).second) m_names.emplace_back(name, code);
}

void KeyNameTable::Clear() {
  m_names.clear();
  m_index.clear();
}

// Because 0 means not found, no key can usefully be entered with code 0.
i32 KeyNameTable::Find(const std::string& name) const {
  auto it = m_index.find(name);
  return it == m_index.end() ? 0 : it->second;
}

void BuildKeyNameTable() {
  if (g_built) return;
  g_built = true;
  // Eight bytes just hold "NUMPAD0" to "NUMPAD9" with the terminating zero.
  char name[8];
  // Both cases are entered because one-character names are looked up unchanged: "a" and "A" both
  // find 0x41, whose joined names are "a,A".
  for (char c = 'a'; c <= 'z'; ++c) {
    const char lower[2] = {c, '\0'};
    const char upper[2] = {static_cast<char>(c - 'a' + 'A'), '\0'};
    g_table.Add(lower, 0x41 + (c - 'a'));
    g_table.Add(upper, 0x41 + (c - 'a'));
  }
  for (int i = 0; i <= 9; ++i) {
    const char digit[2] = {static_cast<char>('0' + i), '\0'};
    g_table.Add(digit, 0x30 + i);
  }
  for (int i = 0; i <= 9; ++i) {
    std::snprintf(name, sizeof(name), "NUMPAD%d", i);
    g_table.Add(name, 0x60 + i);
  }
  // Counting from 0x6F puts F1 at 0x70 and F24 at 0x87.
  for (int i = 1; i <= 24; ++i) {
    std::snprintf(name, sizeof(name), "F%d", i);
    g_table.Add(name, 0x6F + i);
  }
  for (const NamedKey& key : kNamedKeys) g_table.Add(key.name, key.code);
}

const KeyNameTable& GetKeyNameTable() {
  BuildKeyNameTable();
  return g_table;
}

i32 GetKeyCode(const char* name) {
  if (!name || !*name) return 0;
  const KeyNameTable& table = GetKeyNameTable();
  if (name[1] == '\0') return table.Find(name);
  std::string upper(name);
  // Only a to z are raised, whatever the locale, and digits and signs pass unchanged, so "numpad+"
  // finds "NUMPAD+".
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return table.Find(upper);
}

// Walks the list, not the index, since only the list keeps the order of entry. A name may itself
// be a comma: 0xBC gives "COMMA,<,,".
std::string GetKeyName(i32 code) {
  std::string names;
  for (const auto& [name, value] : GetKeyNameTable().Entries()) {
    if (value != code) continue;
    if (!names.empty()) names += ',';
    names += name;
  }
  return names;
}

// g_built stays true, so later lookups work on an empty table: GetKeyCode gives 0 and GetKeyName
// an empty string.
void ReleaseKeyNameTable() { g_table.Clear(); }

void Detail::ResetKeyNameTable() {
  g_table.Clear();
  g_built = false;
}

}  // namespace QTK::Terminal
