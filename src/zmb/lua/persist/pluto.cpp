/*
 * Turns a graph of Lua values into a flat byte stream and back, working on the interpreter's own
 * structures for functions, upvalues and coroutines. WriteValue and ReadValue mirror each other:
 * one call handles one record and recurses into its parts, so a change of field or order on one
 * side needs the same change on the other. Values below the root get running numbers, and one met
 * again is written as its number. Values that the permanents table at stack index 1 knows are
 * written by key. The collector stays stopped for a whole write or read.
 */
#include "zmb/lua/persist/pluto.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#include "lauxlib.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "lstring.h"
#include "ltm.h"
#include "ltable.h"
#include "lzio.h"
#pragma GCC diagnostic pop

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields are copied as little-endian words");
// Instruction and line arrays enter the stream as raw memory and are copied back the same way, so
// their element size is part of the format.
static_assert(sizeof(int) == 4 && sizeof(Instruction) == 4, "int32 fields and 4-byte instructions");
// KeyOf narrows a number to 32 bits and a number record holds an int32; with a wider type,
// different numbers could share one reference.
static_assert(sizeof(lua_Number) == 4, "numbers are 32-bit integers");

namespace ZMB {
namespace {

// Takes the place of a Lua type tag in a record, so it must differ from all of them, the internal
// prototype and upvalue tags included.
constexpr int kTagPermanent = 101;
// Nesting below which the recursive writer and reader stay well inside the
// thread's stack (also under the address sanitizer).
constexpr int kMaxDepth = 2500;
constexpr int kMaxBytes = 1 << 30;        // a string, a userdata block, a source name
constexpr int kMaxCode = 1 << 22;         // instructions of one prototype
// Instructions name a constant or a nested prototype through their Bx field, so a larger count
// could not be addressed; ReadProto applies the limit to both.
constexpr int kMaxConstants = MAXARG_Bx + 1;
constexpr int kMaxLocVars = 1 << 20;
constexpr int kMaxStack = 1 << 20;        // used slots of one thread
constexpr int kMaxFrameTop = kMaxStack + LUAI_MAXCSTACK + LUA_MINSTACK;
constexpr int kSlotBytes = 8;             // the stream's size of a stack slot

// Pushes an internal object (prototype or upvalue) as a stack value.
void PushInternal(lua_State* L, GCObject* o, int tag) {
  // The slot is filled directly because the Lua API cannot push these kinds. The caller must have
  // a free stack slot.
  L->top->value.gc = o;
  L->top->tt = tag;
  ++L->top;
}

// --------------------------------------------------------------------------
// Writing

// One step of the path from the root to the value being written.
struct PathStep {
  char kind;  // 'k' table entry (a: absolute stack index of the key), 'm' metatable,
              // 'r' __persist result, 'p' permanents key, 'P' prototype, 'u' upvalue a,
              // 'e' environment, 's' stack slot a, 'o' open upvalue, 'c' constant a, 'n' nested prototype a
  int a;
};

struct Writer {
  Writer(lua_State* state, lua_Writer writer, void* data, std::string* failure, const char* name,
         lua_CFunction index)
      : L(state), out(writer), ud(data), failurePath(failure), rootName(name), plainIndex(index) {}
  lua_State* L;
  lua_Writer out;
  void* ud;
  std::string* failurePath;
  const char* rootName;
  lua_CFunction plainIndex;
  // The number given last. The root is not counted, so the first new value below it gets 1, and 0
  // stays free to mean nil.
  int counter = 0;
  // True until the root's content begins. The root is written in full even when the permanents
  // table names it, as it does for the table "game" in a save.
  bool root = true;
  int depth = 0;
  std::vector<PathStep> path;
  // The reference number of every value written so far, by raw equality (the
  // collector is off while writing, so the objects named here stay alive): an
  // open-addressing table, grown at half full.
  struct RefKey {
    int tag;
    uint64_t bits;
  };
  // 16 bytes; all zero is an empty slot (the tag of nil is 0).
  struct RefSlot {
    uint64_t bits;
    int32_t tag;
    int32_t ref;
  };
  static_assert(LUA_TNIL == 0, "a zeroed slot is empty");
  // The size must stay a power of two, since Probe wraps around with a bit mask.
  std::vector<RefSlot> refs = std::vector<RefSlot>(1024);
  size_t refCount = 0;

  // Object addresses are aligned and differ little in their low bits, so the index comes from the
  // upper half of a product. Keys of different kinds may start at the same slot; Probe compares
  // the tags as well.
  static size_t SlotOf(const RefKey& k, size_t mask) {
    uint64_t h = (k.bits ^ (static_cast<uint64_t>(k.tag) << 56)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask;
  }
  // Steps from the hashed slot onwards until it meets the key or an empty slot. Without an empty
  // slot the search for an absent key would not end, which is why FindSlot grows the table at half
  // full.
  static RefSlot& Probe(std::vector<RefSlot>& table, const RefKey& k) {
    const size_t mask = table.size() - 1;
    for (size_t i = SlotOf(k, mask);; i = (i + 1) & mask) {
      RefSlot& slot = table[i];
      if (slot.tag == LUA_TNIL || (slot.bits == k.bits && slot.tag == k.tag)) return slot;
    }
  }
  // The key's slot: its entry (tag set) or the empty slot where AddRef puts it.
  // Grows the table first, so that the slot stays valid for AddRef.
  RefSlot& FindSlot(const RefKey& k) {
    // With 1024 slots the table doubles once 512 are taken, since 2 * 513 is 1026. The entries are
    // probed afresh because a new mask changes their positions.
    if (2 * (refCount + 1) > refs.size()) {
      std::vector<RefSlot> grown(refs.size() * 2);
      for (const RefSlot& slot : refs)
        if (slot.tag != LUA_TNIL) Probe(grown, {slot.tag, slot.bits}) = slot;
      refs.swap(grown);
    }
    return Probe(refs, k);
  }
  // The slot must come from FindSlot for the same key with no other insertion in between, as a
  // growth would have replaced the table.
  void AddRef(RefSlot& slot, const RefKey& k, int32_t ref) {
    slot.bits = k.bits;
    slot.tag = k.tag;
    slot.ref = ref;
    ++refCount;
  }

  // Equal keys must mean raw-equal values. Strings can go by address because Lua interns them; the
  // number 1 and true have the same bits and differ only in the tag.
  static RefKey KeyOf(const TValue* o) {
    const int tag = ttype(o);
    switch (tag) {
      case LUA_TNUMBER: return {tag, static_cast<uint32_t>(nvalue(o))};
      case LUA_TBOOLEAN: return {tag, static_cast<uint64_t>(bvalue(o))};
      case LUA_TLIGHTUSERDATA: return {tag, reinterpret_cast<uintptr_t>(pvalue(o))};
      default: return {tag, reinterpret_cast<uintptr_t>(gcvalue(o))};
    }
  }

  // Bytes go to the writer function in pieces of up to kPiece bytes; Finish
  // hands over the rest.
  static constexpr size_t kPiece = 16384;
  char piece[kPiece];
  size_t used = 0;
  void Finish() {
    if (used) out(L, piece, used, ud);
    used = 0;
  }
  void Put(const void* p, size_t n) {
    // With 16380 bytes buffered, a field of 10 does not fit the remaining 4: the buffer is handed
    // over first, which keeps the byte order, and the field starts the next piece. A block of
    // kPiece bytes or more skips the buffer.
    if (n > kPiece - used) {
      Finish();
      if (n >= kPiece) {
        out(L, p, n, ud);
        return;
      }
    }
    std::memcpy(piece + used, p, n);
    used += n;
  }
  void I32(int32_t v) {
    if (kPiece - used >= 4) {  // the common case, without a call
      std::memcpy(piece + used, &v, 4);
      used += 4;
    } else {
      Put(&v, 4);
    }
  }
  void U8(uint8_t v) { Put(&v, 1); }
};

bool IsIdentifier(const char* s, size_t n) {
  if (n == 0 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Builds the place a failed write reports, such as game.units[3]<metatable>. Keys are read from
// the Lua stack at the indices kept in the steps, so this must run before the error unwinds that
// stack.
std::string PathText(Writer& w) {
  lua_State* L = w.L;
  std::string text = w.rootName;
  for (const PathStep& step : w.path) {
    switch (step.kind) {
      case 'k': {
        const int t = lua_type(L, step.a);
        if (t == LUA_TSTRING) {
          size_t n;
          const char* s = lua_tolstring(L, step.a, &n);
          if (IsIdentifier(s, n))
            text += "." + std::string(s, n);
          else
            text += "[\"" + std::string(s, n) + "\"]";
        } else if (t == LUA_TNUMBER) {
          // lua_tolstring would turn the number on the stack into a string, so numeric keys are
          // formatted here.
          text += "[" + std::to_string(static_cast<int>(lua_tonumber(L, step.a))) + "]";
        } else {
          text += std::string("[") + lua_typename(L, t) + "]";
        }
        break;
      }
      case 'm': text += "<metatable>"; break;
      case 'r': text += "<__persist result>"; break;
      case 'p': text += "<permanents key>"; break;
      case 'P': text += "<prototype>"; break;
      case 'u': text += "<upvalue " + std::to_string(step.a + 1) + ">"; break;
      case 'e': text += "<environment>"; break;
      case 's': text += "<stack slot " + std::to_string(step.a) + ">"; break;
      case 'o': text += "<open upvalue>"; break;
      case 'c': text += "<constant " + std::to_string(step.a) + ">"; break;
      case 'n': text += "<nested prototype " + std::to_string(step.a) + ">"; break;
      default: break;
    }
  }
  return text;
}

// Raises the message as a Lua error. The path goes out separately through failurePath, and the
// caller decides whether to add it to the text, as LuaSaveState does.
[[noreturn]] void WriteFail(Writer& w, const char* message) {
  if (w.failurePath) *w.failurePath = PathText(w);
  lua_pushstring(w.L, message);
  lua_error(w.L);
  __builtin_unreachable();
}

void WriteValue(Writer& w);

// Writes the value on top of the stack and pops it, so a caller only pushes the child. The step
// must be in place before WriteValue runs, since a failure deep inside reports the whole path.
void WriteChild(Writer& w, char kind, int a = 0) {
  w.path.push_back({kind, a});
  WriteValue(w);
  w.path.pop_back();
  lua_pop(w.L, 1);
}

int32_t CheckedField(Writer& w, ptrdiff_t v) {
  if (v < INT32_MIN || v > INT32_MAX) WriteFail(w, "value does not fit its 32-bit field");
  return static_cast<int32_t>(v);
}

// The object is on top. Writes the literal kind (0) and answers false, or writes
// the special kind (1) with the rebuild function and answers true.
bool SpecialCheck(Writer& w, bool literalAllowed) {
  // __persist is fetched raw, so an __index of the metatable plays no part. When it is absent,
  // literalAllowed decides; true permits the literal form even for userdata, false forbids it, and
  // a function is called to supply the special form.
  lua_State* L = w.L;
  auto literal = [&]() {
    if (!literalAllowed) WriteFail(w, "Type not literally persistable by default");
    w.I32(0);
    return false;
  };
  if (!lua_getmetatable(L, -1)) return literal();
  lua_pushstring(L, "__persist");
  lua_rawget(L, -2);
  lua_remove(L, -2);
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    return literal();
  }
  if (lua_isboolean(L, -1)) {
    const bool allowed = lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!allowed) WriteFail(w, "Metatable forbade persistence");
    w.I32(0);
    return false;
  }
  if (!lua_isfunction(L, -1)) WriteFail(w, "__persist not nil, boolean, or function");
  // The object lies just below __persist and is its one argument. The function it returns is what
  // gets written; ReadRebuilt later calls that one without arguments and takes its result as the
  // object.
  lua_pushvalue(L, -2);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    if (w.failurePath) *w.failurePath = PathText(w);
    lua_error(L);
  }
  if (!lua_isfunction(L, -1)) WriteFail(w, "__persist function did not return a function");
  w.I32(1);
  WriteChild(w, 'r');
  return true;
}

// A missing name (null) is written with length 0, like an empty one, and comes back as an empty
// string.
void PutString(Writer& w, const TString* s) {
  const size_t n = s ? s->tsv.len : 0;
  w.I32(CheckedField(w, static_cast<ptrdiff_t>(n)));
  if (n) w.Put(getstr(s), n);
}

// After the kind come the metatable or nil, the key and value pairs, and a closing nil, which
// cannot be mistaken for an entry because no table key is nil.
void WriteTable(Writer& w) {
  lua_State* L = w.L;
  if (SpecialCheck(w, true)) return;
  if (!lua_getmetatable(L, -1)) lua_pushnil(L);
  WriteChild(w, 'm');
  const int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t)) {
    w.path.push_back({'k', lua_gettop(L) - 1});
    // WriteValue takes the top of the stack, where the value lies now, so a copy of the key is
    // written first. The original key stays below for lua_next and for PathText.
    lua_pushvalue(L, -2);
    WriteValue(w);
    lua_pop(L, 1);
    WriteValue(w);
    lua_pop(L, 1);
    w.path.pop_back();
  }
  lua_pushnil(L);
  WriteValue(w);
  lua_pop(L, 1);
}

// Writes the upvalue count, the prototype, the upvalues, the environment and the debug
// information, in that order. A C function has no bytecode to store; WriteValue tries the
// permanents table before it gets here.
void WriteClosure(Writer& w) {
  lua_State* L = w.L;
  Closure* cl = clvalue(L->top - 1);
  if (cl->c.isC) WriteFail(w, "Attempt to persist a C function");
  Proto* p = cl->l.p;
  w.U8(cl->l.nupvalues);
  PushInternal(L, obj2gco(p), LUA_TPROTO);
  WriteChild(w, 'P');
  // Upvalues are records of their own, numbered by address, so two closures over one variable name
  // the same record and share the variable again after loading.
  for (int i = 0; i < cl->l.nupvalues; ++i) {
    PushInternal(L, obj2gco(cl->l.upvals[i]), LUA_TUPVAL);
    WriteChild(w, 'u', i);
  }
  lua_getfenv(L, -1);
  // Nil stands for the global table. ReadClosure then leaves the globals that its placeholder
  // closure started with.
  if (lua_rawequal(L, -1, LUA_GLOBALSINDEX)) {
    lua_pop(L, 1);
    lua_pushnil(L);
  }
  WriteChild(w, 'e');
  // The prototype's debug information travels with each closure.
  const char* source = p->source ? getstr(p->source) : "";
  const size_t sourceLength = std::strlen(source);
  w.I32(CheckedField(w, static_cast<ptrdiff_t>(sourceLength)));
  w.Put(source, sourceLength);
  w.I32(p->sizelineinfo);
  w.Put(p->lineinfo, sizeof(int) * static_cast<size_t>(p->sizelineinfo));
  w.I32(p->sizeupvalues);
  for (int i = 0; i < p->sizeupvalues; ++i) PutString(w, p->upvalues[i]);
  w.I32(p->sizelocvars);
  for (int i = 0; i < p->sizelocvars; ++i) {
    PutString(w, p->locvars[i].varname);
    w.I32(p->locvars[i].startpc);
    w.I32(p->locvars[i].endpc);
  }
}

// The literal form copies the block byte for byte, pointers included, so it is refused unless the
// metatable has __persist set to true.
void WriteUserdata(Writer& w) {
  lua_State* L = w.L;
  if (SpecialCheck(w, false)) return;
  Udata* u = rawuvalue(L->top - 1);
  const size_t n = u->uv.len;
  w.I32(CheckedField(w, static_cast<ptrdiff_t>(n)));
  w.Put(u + 1, n);
  if (!lua_getmetatable(L, -1)) lua_pushnil(L);
  WriteChild(w, 'm');
}

// Stores a coroutine's slots, frames, status and positions, then its open upvalues. Whatever
// points into its stack or code is written as an offset, because both have other addresses after
// loading.
void WriteThread(Writer& w) {
  lua_State* L = w.L;
  lua_State* T = thvalue(L->top - 1);
  // The writer pushes its own values on the running thread's stack, so that stack changes during
  // the walk and cannot be recorded.
  if (T == L) WriteFail(w, "Can't persist currently running thread");
  const int n = CheckedField(w, T->top - T->stack);
  luaD_checkstack(L, n + 2);
  // Pushed from the last to the first, so that slot 0 ends on top: for 3 slots the pushes are 2,
  // 1, 0, and WriteChild then writes and pops 0, 1, 2.
  for (int i = n - 1; i >= 0; --i) {
    setobj2s(L, L->top, T->stack + i);
    ++L->top;
  }
  w.I32(n);
  for (int i = 0; i < n; ++i) WriteChild(w, 's', i);
  const int frames = static_cast<int>(T->ci - T->base_ci) + 1;
  w.I32(frames);
  for (int i = 0; i < frames; ++i) {
    CallInfo* ci = T->base_ci + i;
    w.I32(CheckedField(w, ci->base - T->stack));
    w.I32(CheckedField(w, ci->func - T->stack));
    w.I32(CheckedField(w, ci->top - T->stack));
    // The interpreter never sets the base frame's result count: 0 keeps the
    // stream deterministic.
    w.I32(i == 0 ? 0 : ci->nresults);
    int32_t pc = 0;
    if (i > 0 && ttisfunction(ci->func) && !clvalue(ci->func)->c.isC) {
      // The current frame's position is kept in the thread, those of its callers in their
      // CallInfo. For C frames and the base frame 0 is written.
      const Instruction* saved = (ci == T->ci) ? T->savedpc : ci->savedpc;
      if (saved) pc = CheckedField(w, saved - clvalue(ci->func)->l.p->code);
    }
    w.I32(pc);
  }
  w.U8(T->status);
  w.I32(CheckedField(w, T->base - T->stack));
  w.I32(CheckedField(w, T->top - T->stack));
  // The interpreter keeps a byte offset; the stream counts 8 bytes per slot.
  w.I32(CheckedField(w, T->errfunc / static_cast<ptrdiff_t>(sizeof(TValue)) * kSlotBytes));
  // The interpreter keeps this list from the highest slot down, and ReadThread insists on that
  // order. An upvalue that a closure has already written goes out as a reference, followed by its
  // slot.
  for (GCObject* o = T->openupval; o; o = gco2uv(o)->next) {
    UpVal* uv = gco2uv(o);
    PushInternal(L, o, LUA_TUPVAL);
    WriteChild(w, 'o');
    w.I32(CheckedField(w, uv->v - T->stack));
  }
  lua_pushnil(L);
  WriteValue(w);
  lua_pop(L, 1);
}

// Holds only what is needed to run the function. Names and lines are written by WriteClosure, so a
// nested prototype has none until a closure over it is read.
void WriteProto(Writer& w) {
  lua_State* L = w.L;
  Proto* p = gco2p(gcvalue(L->top - 1));
  w.I32(p->sizek);
  for (int i = 0; i < p->sizek; ++i) {
    setobj2s(L, L->top, &p->k[i]);
    ++L->top;
    WriteChild(w, 'c', i);
  }
  w.I32(p->sizep);
  for (int i = 0; i < p->sizep; ++i) {
    PushInternal(L, obj2gco(p->p[i]), LUA_TPROTO);
    WriteChild(w, 'n', i);
  }
  w.I32(p->sizecode);
  w.Put(p->code, sizeof(Instruction) * static_cast<size_t>(p->sizecode));
  w.U8(p->nups);
  w.U8(p->numparams);
  w.U8(p->is_vararg);
  w.U8(p->maxstacksize);
}

// True when looking the value up in the permanents table (stack index 1) is
// sure to give nil without calling anything: no raw entry, and either no
// "__index" or the one named to answer nil for all but C functions while the
// value is not one. Otherwise the lookup goes through lua_gettable.
bool KnownNotPermanent(Writer& w, const TValue* o) {
  lua_State* L = w.L;
  // Stack index 1 of the running C function, the same table that lua_gettable asks in WriteValue.
  const TValue* perms = L->base;
  if (!ttistable(perms)) return false;
  Table* h = hvalue(perms);
  if (!ttisnil(luaH_get(h, o))) return false;
  const TValue* index = fasttm(L, h->metatable, TM_INDEX);
  if (!index) return true;
  // Only the __index the caller named may be skipped; any other might answer for more kinds of
  // value and has to be asked.
  if (!w.plainIndex || !ttisfunction(index) || !clvalue(index)->c.isC || clvalue(index)->c.f != w.plainIndex)
    return false;
  return !(ttisfunction(o) && clvalue(o)->c.isC);
}

// Writes the value on top of the stack; the caller pops it.
void WriteValue(Writer& w) {
  // A new value is flag 1, its number, tag and content; flag 0 is a reference or nil. The root
  // table {7, 7}, with nothing permanent, gives 1 0 5, kind 0, metatable 0 0, first pair 1 1 3 1
  // and 1 2 3 7, second pair 1 3 3 2 and 0 2, then 0 0 to close it.
  lua_State* L = w.L;
  if (++w.depth > kMaxDepth) WriteFail(w, "values nested too deeply to persist");
  luaD_checkstack(L, 4);
  const Writer::RefKey key = Writer::KeyOf(L->top - 1);
  const int tag = key.tag;
  if (tag == LUA_TNIL) {
    w.I32(0);
    w.I32(0);
    --w.depth;
    return;
  }
  // This refers into the refs table and stays valid up to AddRef below because nothing in between
  // inserts a key.
  Writer::RefSlot& slot = w.FindSlot(key);
  if (slot.tag != LUA_TNIL) {
    w.I32(0);
    w.I32(slot.ref);
    --w.depth;
    return;
  }
  w.I32(1);
  if (!w.root) {
    if (w.counter == INT32_MAX) WriteFail(w, "too many values to persist");
    ++w.counter;
    // Entered before the content is written, so a value that contains itself finds its own number
    // and the recursion ends.
    w.AddRef(slot, key, w.counter);
  }
  w.I32(w.root ? 0 : w.counter);
  // Internal objects never reach scripts, so they are not offered to the
  // permanents table (whose __index may be a script function).
  if (!w.root && tag != LUA_TPROTO && tag != LUA_TUPVAL && !KnownNotPermanent(w, L->top - 1)) {
    lua_pushvalue(L, -1);
    lua_gettable(L, 1);
    if (!lua_isnil(L, -1)) {
      // A permanent uses up a number like other new values, and its key follows as a record of its
      // own. If a function gets 7 and its name is new, the stream holds 1 7 101, then the name as
      // string number 8.
      w.I32(kTagPermanent);
      WriteChild(w, 'p');
      --w.depth;
      return;
    }
    lua_pop(L, 1);
  }
  // From here on values are numbered and may be permanent. The root has no entry in refs, so a
  // path leading back to it writes its permanents key or, without one, a second full record.
  w.root = false;
  w.I32(tag);
  TValue* o = L->top - 1;
  switch (tag) {
    case LUA_TBOOLEAN: w.I32(bvalue(o) ? 1 : 0); break;
    case LUA_TLIGHTUSERDATA: {
      const uintptr_t p = reinterpret_cast<uintptr_t>(pvalue(o));
      if (p > 0xFFFFFFFFu) WriteFail(w, "light userdata pointer does not fit its 32-bit field");
      w.I32(static_cast<int32_t>(static_cast<uint32_t>(p)));
      break;
    }
    case LUA_TNUMBER: w.I32(nvalue(o)); break;
    case LUA_TSTRING: PutString(w, rawtsvalue(o)); break;
    case LUA_TTABLE: WriteTable(w); break;
    case LUA_TFUNCTION: WriteClosure(w); break;
    case LUA_TUSERDATA: WriteUserdata(w); break;
    case LUA_TTHREAD: WriteThread(w); break;
    case LUA_TPROTO: WriteProto(w); break;
    case LUA_TUPVAL: {
      // The content replaces the upvalue on the stack, so the caller still pops one slot. uv->v
      // leads to the thread's slot while the upvalue is open and to its own storage once it is
      // closed.
      UpVal* uv = gco2uv(gcvalue(o));
      setobj2s(L, L->top - 1, uv->v);
      WriteValue(w);
      break;
    }
    default: break;
  }
  --w.depth;
}

// --------------------------------------------------------------------------
// Reading

enum class Ctx { value, proto, upval, upvalOrNil };

struct Reader {
  Reader(lua_State* state, bool check) : L(state), checkOnly(check) {}
  lua_State* L;
  ZIO z{};
  // When set, rebuild functions are read but not called, so a stream can be tested before the
  // scripts' state changes.
  bool checkOnly;
  bool root = true;
  // The last number handed out; a reference may not go beyond it.
  int highest = 0;
  int depth = 0;
  long long offset = 0;
  std::string scratch;
  std::unordered_set<const Closure*> boxes;  // the upvalue boxes built so far

  bool IsBox(const Closure* c) const { return boxes.count(c) != 0; }
};

// Runs under the lua_pcall in PlutoUnpersist, which must regain control to restart the collector
// before it raises the error again.
[[noreturn]] void ReadFail(Reader& r, const char* what) {
  lua_pushfstring(r.L, "bad Lua persistence stream: %s (at byte %d)", what,
                  static_cast<int>(r.offset > INT_MAX ? INT_MAX : r.offset));
  lua_error(r.L);
  __builtin_unreachable();
}

void ReadBytes(Reader& r, void* to, size_t n) {
  if (n <= r.z.n) {
    // The bytes the reader function gave last hold the field: copied straight.
    if (n) std::memcpy(to, r.z.p, n);
    r.z.p += n;
    r.z.n -= n;
  } else if (luaZ_read(&r.z, to, n) != 0) {
    // luaZ_read asks the reader function for further pieces and returns the number of bytes still
    // missing, so a nonzero result means the input has ended.
    ReadFail(r, "the stream ends early");
  }
  r.offset += static_cast<long long>(n);
}

int32_t ReadI32(Reader& r) {
  int32_t v;
  if (r.z.n >= 4) {  // the common case, without a call
    std::memcpy(&v, r.z.p, 4);
    r.z.p += 4;
    r.z.n -= 4;
    r.offset += 4;
    return v;
  }
  ReadBytes(r, &v, 4);
  return v;
}

uint8_t ReadU8(Reader& r) {
  uint8_t v;
  ReadBytes(r, &v, 1);
  return v;
}

// The maximum itself is allowed. Counts are tested here before an array is allocated or a loop is
// run by them.
int ReadCount(Reader& r, int maximum, const char* what) {
  const int32_t v = ReadI32(r);
  if (v < 0 || v > maximum) ReadFail(r, what);
  return v;
}

// Reads n bytes into the scratch buffer, growing it only as data arrives so that
// a forged length cannot claim memory the stream does not hold.
void ReadScratch(Reader& r, size_t n) {
  r.scratch.clear();
  size_t done = 0;
  while (done < n) {
    // For n = 100000 the buffer grows to 65536 bytes and, once these have arrived, by the
    // remaining 34464.
    const size_t step = std::min<size_t>(n - done, 1 << 16);
    r.scratch.resize(done + step);
    ReadBytes(r, &r.scratch[done], step);
    done += step;
  }
}

// n bytes of the stream, consumed: in place when the bytes the reader function
// gave last hold them, else through the scratch buffer. Valid until the next read.
const char* ReadSpan(Reader& r, size_t n) {
  if (n <= r.z.n) {
    const char* p = r.z.p;
    r.z.p += n;
    r.z.n -= n;
    r.offset += static_cast<long long>(n);
    return p;
  }
  ReadScratch(r, n);
  return r.scratch.data();
}

TString* ReadTString(Reader& r, const char* what) {
  const int n = ReadCount(r, kMaxBytes, what);
  const char* s = ReadSpan(r, static_cast<size_t>(n));
  // Interning copies the bytes, so the span may be lost with the next read. The string is not on
  // the Lua stack and lives on only because the collector is stopped.
  return luaS_newlstr(r.L, s, static_cast<size_t>(n));
}

// Keeps the collector off while a rebuild function or a repair left it running.
void StopCollector(lua_State* L) { lua_gc(L, LUA_GCSTOP, 0); }

// The smallest prototype a closure can hold: one return without results. It keeps an object whole
// while its real parts are still being read, even if an error ends the read.
Proto* NewPlaceholderProto(lua_State* L, int nups, bool withLine) {
  Proto* p = luaF_newproto(L);
  p->source = luaS_newliteral(L, "");
  p->code = luaM_newvector(L, 1, Instruction);
  p->code[0] = CREATE_ABC(OP_RETURN, 0, 1, 0);  // 0x0080001E
  p->sizecode = 1;
  p->maxstacksize = 2;
  p->nups = static_cast<lu_byte>(nups);
  // ReadProto asks for no line array, because Lua's verifier accepts either no lines or one per
  // instruction, and the real lines arrive after the code is verified.
  if (withLine) {
    p->lineinfo = luaM_newvector(L, 1, int);
    p->lineinfo[0] = 1;
    p->sizelineinfo = 1;
  }
  return p;
}

// A new Lua closure with u placeholder upvalues over a placeholder prototype,
// pushed on the stack.
Closure* PushPlaceholderClosure(lua_State* L, int u) {
  Closure* cl = luaF_newLclosure(L, u, hvalue(gt(L)));
  // Creating the prototype can raise an error, so the field must hold a defined value before that.
  cl->l.p = nullptr;
  setclvalue(L, L->top, cl);
  ++L->top;
  cl->l.p = NewPlaceholderProto(L, u, true);
  // A new upvalue is closed and holds nil in its own storage. ReadUpval fills that storage, and
  // ReadThread accepts only this form for opening.
  for (int i = 0; i < u; ++i) cl->l.upvals[i] = luaF_newupval(L);
  return cl;
}

void ReadValue(Reader& r, Ctx ctx);

// refs[ref] = the value on top, as lua_rawseti on the reference table (stack
// index 2) does.
void EnterRef(Reader& r, int ref) {
  // The root's number 0 is not entered, just as the writer gives it no entry. L->base + 1 is index
  // 2 in the frame of UnpersistBody, so the readers must run in that frame.
  if (ref == 0) return;
  lua_State* L = r.L;
  Table* refs = hvalue(L->base + 1);
  setobj2t(L, luaH_setnum(L, refs, ref), L->top - 1);
  luaC_barriert(L, refs, L->top - 1);
}

// Replaces the rebuild function with its result. A check drops the function and pushes an empty
// object of the expected type, so later tests, such as the one for a metatable, see the right
// kind. The object is entered only after this returns, so a reference to it from within the
// function reads as nil.
void ReadRebuilt(Reader& r, bool table) {
  lua_State* L = r.L;
  ReadValue(r, Ctx::value);
  if (r.checkOnly) {
    lua_pop(L, 1);
    if (table)
      lua_newtable(L);
    else
      lua_newuserdata(L, 0);
    return;
  }
  lua_call(L, 0, 1);
  // The function may have used collectgarbage, which can set the collector going again.
  StopCollector(L);
}

void ReadTable(Reader& r, int ref) {
  lua_State* L = r.L;
  const int32_t kind = ReadI32(r);
  if (kind == 1) return ReadRebuilt(r, true);
  if (kind != 0) ReadFail(r, "unknown table kind");
  lua_newtable(L);
  // Entered while still empty, so that entries leading back to this table find it.
  EnterRef(r, ref);
  ReadValue(r, Ctx::value);
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else
    lua_pop(L, 1);
  Table* t = hvalue(L->top - 1);
  for (;;) {
    ReadValue(r, Ctx::value);
    // Nil in key position closes the list. Entries are stored straight into the table, so a
    // __newindex in the metatable set above is not called.
    if (ttisnil(L->top - 1)) {
      --L->top;
      break;
    }
    ReadValue(r, Ctx::value);
    // As lua_rawset(L, -3) on the new table.
    setobj2t(L, luaH_set(L, t, L->top - 2), L->top - 1);
    luaC_barriert(L, t, L->top - 1);
    L->top -= 2;
  }
}

void ReadUserdata(Reader& r, int ref) {
  lua_State* L = r.L;
  const int32_t kind = ReadI32(r);
  if (kind == 1) return ReadRebuilt(r, false);
  if (kind != 0) ReadFail(r, "unknown userdata kind");
  const int n = ReadCount(r, kMaxBytes, "userdata size out of range");
  // The bytes are read before the block is created, so its size is backed by input that really
  // arrived.
  ReadScratch(r, static_cast<size_t>(n));
  void* block = lua_newuserdata(L, static_cast<size_t>(n));
  if (n) std::memcpy(block, r.scratch.data(), static_cast<size_t>(n));
  EnterRef(r, ref);
  ReadValue(r, Ctx::value);
  if (lua_istable(L, -1))
    lua_setmetatable(L, -2);
  else if (lua_isnil(L, -1))
    lua_pop(L, 1);
  else
    ReadFail(r, "userdata metatable is not a table");
}

void ReadProto(Reader& r) {
  lua_State* L = r.L;
  // Begins as a one-instruction prototype and takes its arrays one by one. Each size is set only
  // after its array holds defined values, since an error may end the read at any record.
  Proto* p = NewPlaceholderProto(L, 0, false);
  setptvalue2s(L, L->top, p);
  ++L->top;
  const int nk = ReadCount(r, kMaxConstants, "constant count out of range");
  p->k = luaM_newvector(L, nk, TValue);
  for (int i = 0; i < nk; ++i) setnilvalue(&p->k[i]);
  p->sizek = nk;
  for (int i = 0; i < nk; ++i) {
    ReadValue(r, Ctx::value);
    const int t = ttype(L->top - 1);
    if (t != LUA_TNIL && t != LUA_TBOOLEAN && t != LUA_TNUMBER && t != LUA_TSTRING)
      ReadFail(r, "a constant that is not nil, a boolean, a number or a string");
    setobj2n(L, &p->k[i], L->top - 1);
    luaC_barrier(L, p, L->top - 1);
    lua_pop(L, 1);
  }
  const int np = ReadCount(r, kMaxConstants, "nested prototype count out of range");
  p->p = luaM_newvector(L, np, Proto*);
  for (int i = 0; i < np; ++i) p->p[i] = nullptr;
  p->sizep = np;
  for (int i = 0; i < np; ++i) {
    // Ctx::proto makes ReadValue refuse other kinds, which the cast on the next line relies on.
    ReadValue(r, Ctx::proto);
    p->p[i] = gco2p(gcvalue(L->top - 1));
    luaC_objbarrier(L, p, p->p[i]);
    lua_pop(L, 1);
  }
  const int nc = ReadCount(r, kMaxCode, "instruction count out of range");
  if (nc < 1) ReadFail(r, "a prototype without instructions");
  ReadScratch(r, sizeof(Instruction) * static_cast<size_t>(nc));
  Instruction* code = luaM_newvector(L, nc, Instruction);
  std::memcpy(code, r.scratch.data(), sizeof(Instruction) * static_cast<size_t>(nc));
  luaM_freearray(L, p->code, p->sizecode, Instruction);
  p->code = code;
  p->sizecode = nc;
  const uint8_t nups = ReadU8(r);
  const uint8_t numparams = ReadU8(r);
  const uint8_t vararg = ReadU8(r);
  const uint8_t maxstack = ReadU8(r);
  if (nups > LUAI_MAXUPVALUES || vararg > (VARARG_HASARG | VARARG_ISVARARG | VARARG_NEEDSARG))
    ReadFail(r, "prototype counts out of range");
  p->nups = nups;
  p->numparams = numparams;
  p->is_vararg = vararg;
  p->maxstacksize = maxstack;
  // The interpreter does not test operands as it runs, so the code must pass Lua's own verifier.
  // That needs the constants, nested prototypes and the counts above, and so comes last.
  if (!luaG_checkcode(p)) ReadFail(r, "a function prototype does not verify");
}

// The closure's debug information, installed into its prototype.
void ReadDebugInfo(Reader& r, Proto* p) {
  // A prototype shared by several closures passes here once for each, replacing the arrays of the
  // pass before. The fields are gathered in local vectors first, so a bad one leaves the prototype
  // as it was.
  lua_State* L = r.L;
  TString* source = ReadTString(r, "source name length out of range");
  const int nl = ReadCount(r, kMaxCode, "line count out of range");
  // Lines are looked up by instruction index, so there is one for each instruction or none.
  if (nl != 0 && nl != p->sizecode) ReadFail(r, "line count differs from the instruction count");
  ReadScratch(r, sizeof(int) * static_cast<size_t>(nl));
  std::vector<int> lines(static_cast<size_t>(nl));
  if (nl) std::memcpy(lines.data(), r.scratch.data(), sizeof(int) * static_cast<size_t>(nl));
  const int nu = ReadCount(r, LUAI_MAXUPVALUES, "upvalue name count out of range");
  if (nu != 0 && nu != p->nups) ReadFail(r, "upvalue name count differs from the upvalue count");
  std::vector<TString*> names;
  for (int i = 0; i < nu; ++i) names.push_back(ReadTString(r, "upvalue name length out of range"));
  const int nv = ReadCount(r, kMaxLocVars, "local variable count out of range");
  std::vector<LocVar> vars;
  for (int i = 0; i < nv; ++i) {
    LocVar v;
    v.varname = ReadTString(r, "local variable name length out of range");
    v.startpc = ReadI32(r);
    v.endpc = ReadI32(r);
    vars.push_back(v);
  }
  // Nothing below raises before the arrays are whole.
  int* lineinfo = luaM_newvector(L, nl, int);
  TString** upvalues = luaM_newvector(L, nu, TString*);
  LocVar* locvars = luaM_newvector(L, nv, LocVar);
  if (nl) std::memcpy(lineinfo, lines.data(), sizeof(int) * static_cast<size_t>(nl));
  for (int i = 0; i < nu; ++i) upvalues[i] = names[static_cast<size_t>(i)];
  for (int i = 0; i < nv; ++i) locvars[i] = vars[static_cast<size_t>(i)];
  luaM_freearray(L, p->lineinfo, p->sizelineinfo, int);
  luaM_freearray(L, p->upvalues, p->sizeupvalues, TString*);
  luaM_freearray(L, p->locvars, p->sizelocvars, LocVar);
  p->source = source;
  p->lineinfo = lineinfo;
  p->sizelineinfo = nl;
  p->upvalues = upvalues;
  p->sizeupvalues = nu;
  p->locvars = locvars;
  p->sizelocvars = nv;
  // A rebuild function may have run a collection step that left p black.
  luaC_objbarrier(L, p, source);
  for (int i = 0; i < nu; ++i) luaC_objbarrier(L, p, upvalues[i]);
  for (int i = 0; i < nv; ++i) luaC_objbarrier(L, p, locvars[i].varname);
}

void ReadClosure(Reader& r, int ref) {
  lua_State* L = r.L;
  const int u = ReadU8(r);
  if (u > LUAI_MAXUPVALUES) ReadFail(r, "upvalue count out of range");
  // Complete and numbered before its parts are read, because they may lead back to it: a recursive
  // local function is its own upvalue.
  Closure* cl = PushPlaceholderClosure(L, u);
  EnterRef(r, ref);
  ReadValue(r, Ctx::proto);
  Proto* p = gco2p(gcvalue(L->top - 1));
  // The code was verified against the prototype's count, but the closure's array has u entries; if
  // they differed, an instruction could index past the array.
  if (p->nups != u) ReadFail(r, "closure and prototype differ in their upvalue count");
  cl->l.p = p;
  luaC_objbarrier(L, cl, p);
  lua_pop(L, 1);
  for (int i = 0; i < u; ++i) {
    ReadValue(r, Ctx::upval);
    // Only the upvalue is taken out of its box. Storing the pointer and not the value is what lets
    // closures share a variable.
    UpVal* uv = clvalue(L->top - 1)->l.upvals[0];
    cl->l.upvals[i] = uv;
    luaC_objbarrier(L, cl, uv);
    lua_pop(L, 1);
  }
  ReadValue(r, Ctx::value);
  if (lua_istable(L, -1)) {
    cl->l.env = hvalue(L->top - 1);
    luaC_objbarrier(L, cl, cl->l.env);
  } else if (!lua_isnil(L, -1)) {
    ReadFail(r, "function environment is not a table");
  }
  lua_pop(L, 1);
  ReadDebugInfo(r, p);
}

void ReadUpval(Reader& r, int ref) {
  lua_State* L = r.L;
  // A bare upvalue cannot be kept in the reference table as a normal value, so it travels as
  // upvalue 0 of a closure made for it, the box. The boxes set tells these from real functions,
  // and CheckContext keeps them out of ordinary places.
  Closure* box = PushPlaceholderClosure(L, 1);
  r.boxes.insert(box);
  // Numbered before its value is read, since the value may be a closure that uses this same
  // upvalue.
  EnterRef(r, ref);
  ReadValue(r, Ctx::value);
  UpVal* uv = box->l.upvals[0];
  setobj(L, uv->v, L->top - 1);
  luaC_barrier(L, uv, L->top - 1);
  lua_pop(L, 1);
}

// One frame as slot and instruction offsets. It becomes a CallInfo only after the checks and once
// the thread's arrays have their final size.
struct FrameRecord {
  int base, func, top, nresults, pc;
};

// Resizes a thread's arrays with its errors raised into the reading call, not
// into the thread (which has no error handler of its own).
template <class F>
void GrowThread(lua_State* L, lua_State* T, F grow) {
  T->errorJmp = L->errorJmp;
  grow();
  T->errorJmp = nullptr;
}

void ReadThread(Reader& r, int ref) {
  lua_State* L = r.L;
  lua_State* T = lua_newthread(L);
  EnterRef(r, ref);
  const int n = ReadCount(r, kMaxStack, "thread stack size out of range");
  if (n < 1) ReadFail(r, "thread stack without its base slot");
  if (T->stacksize - EXTRA_STACK - 1 < n + LUA_MINSTACK)
    GrowThread(L, T, [&] { luaD_reallocstack(T, n + LUA_MINSTACK); });
  // The top rises with each stored slot, so a half-built thread covers only slots that hold
  // values.
  T->top = T->stack;
  for (int i = 0; i < n; ++i) {
    ReadValue(r, Ctx::value);
    setobj2s(L, T->stack + i, L->top - 1);
    T->top = T->stack + i + 1;
    lua_pop(L, 1);
  }
  const int m = ReadCount(r, LUAI_MAXCALLS, "frame count out of range");
  if (m < 1) ReadFail(r, "thread without its base frame");
  std::vector<FrameRecord> frames(static_cast<size_t>(m));
  for (FrameRecord& f : frames) {
    f.base = ReadI32(r);
    f.func = ReadI32(r);
    f.top = ReadI32(r);
    f.nresults = ReadI32(r);
    f.pc = ReadI32(r);
  }
  const int status = ReadU8(r);
  const int base = ReadI32(r);
  const int top = ReadI32(r);
  const int32_t errfunc = ReadI32(r);
  // Checks that make the rebuilt thread safe to collect, inspect and resume.
  if (status > LUA_ERRERR) ReadFail(r, "thread status out of range");
  // A frame reserves slots beyond those in use, so the highest frame top can exceed n and sets the
  // final stack size.
  int maxTop = n;
  for (int i = 0; i < m; ++i) {
    const FrameRecord& f = frames[static_cast<size_t>(i)];
    if (f.func < 0 || f.func >= n || f.base <= f.func || f.top < f.base || f.top > kMaxFrameTop)
      ReadFail(r, "frame slots out of range");
    // The base frame's result count is never used (nor set) by the interpreter.
    if (i > 0 && (f.nresults < -1 || f.nresults > LUAI_MAXCSTACK)) ReadFail(r, "frame result count out of range");
    if (i == 0) {
      if (f.func != 0) ReadFail(r, "base frame not at the stack bottom");
    } else {
      const FrameRecord& caller = frames[static_cast<size_t>(i - 1)];
      // A called function lies within its caller's frame, and its results are put back from that
      // slot on. With func at 4 and 3 results, the caller's top must be at least 7.
      if (f.func < caller.base || f.func >= caller.top) ReadFail(r, "frame function outside its caller's frame");
      if (f.nresults >= 0 && f.func + f.nresults > caller.top) ReadFail(r, "frame results outside its caller's frame");
      const TValue* fn = T->stack + f.func;
      if (!ttisfunction(fn)) ReadFail(r, "frame slot without a function");
      const bool lua = !clvalue(fn)->c.isC;
      const bool current = i == m - 1;
      if (lua) {
        const Proto* p = clvalue(fn)->l.p;
        if (f.top != f.base + p->maxstacksize) ReadFail(r, "frame size differs from its function's");
        if (f.pc < 0 || f.pc >= p->sizecode) ReadFail(r, "frame instruction out of range");
        // A caller's saved position is the instruction after its call, so it is at least 1 and the
        // call itself stands at pc - 1.
        if (!current && f.pc < 1) ReadFail(r, "calling frame without a call");
        if (!current && status == LUA_YIELD && GET_OPCODE(p->code[f.pc - 1]) != OP_CALL)
          ReadFail(r, "suspended frame not after a call");
      } else if (!current && status == LUA_YIELD) {
        // A coroutine cannot yield across a C call, so in a suspended thread a C function can only
        // be the topmost frame.
        ReadFail(r, "suspended thread with a C function below its top frame");
      }
    }
    if (f.top > maxTop) maxTop = f.top;
  }
  if (status == LUA_YIELD && m < 2) ReadFail(r, "suspended thread without a frame");
  const FrameRecord& cur = frames[static_cast<size_t>(m - 1)];
  if (top != n || base < cur.base || base > top || top > cur.top) ReadFail(r, "thread base or top out of range");
  if (errfunc < 0 || errfunc % kSlotBytes != 0 || errfunc / kSlotBytes >= n)
    ReadFail(r, "error handler position out of range");
  if (T->stacksize - EXTRA_STACK - 1 < maxTop + LUA_MINSTACK)
    GrowThread(L, T, [&] { luaD_reallocstack(T, maxTop + LUA_MINSTACK); });
  // Slots between the used ones and the highest frame top become nil, so undefined memory is not
  // taken for values.
  for (StkId o = T->stack + n; o <= T->stack + maxTop; ++o) setnilvalue(o);
  GrowThread(L, T, [&] { luaD_reallocCI(T, std::max(2 * m, BASIC_CI_SIZE)); });
  // Both arrays have reached their final size, so pointers into them can be formed now; an earlier
  // pointer would be lost when they moved.
  for (int i = 0; i < m; ++i) {
    const FrameRecord& f = frames[static_cast<size_t>(i)];
    CallInfo* ci = T->base_ci + i;
    ci->base = T->stack + f.base;
    ci->func = T->stack + f.func;
    ci->top = T->stack + f.top;
    ci->nresults = f.nresults;
    ci->savedpc = nullptr;
    if (i > 0 && !clvalue(ci->func)->c.isC) ci->savedpc = clvalue(ci->func)->l.p->code + f.pc;
    ci->tailcalls = 0;
    T->ci = ci;
  }
  T->savedpc = T->ci->savedpc;
  T->status = static_cast<lu_byte>(status);
  T->base = T->stack + base;
  T->top = T->stack + top;
  // Back from the stream's 8 bytes per slot to this build's slot size: 24 is slot 3, which is byte
  // offset 48 where a TValue takes 16 bytes.
  T->errfunc = static_cast<ptrdiff_t>(errfunc / kSlotBytes) * static_cast<ptrdiff_t>(sizeof(TValue));
  // Reopen the upvalues that pointed into the stack, highest slot first.
  global_State* g = G(L);
  GCObject** next = &T->openupval;
  int lastSlot = INT_MAX;
  for (;;) {
    ReadValue(r, Ctx::upvalOrNil);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    UpVal* uv = clvalue(L->top - 1)->l.upvals[0];
    lua_pop(L, 1);
    const int32_t slot = ReadI32(r);
    // Slots must fall strictly, because the interpreter's search of this list stops at the first
    // lower slot, and two upvalues on one slot would split a shared variable.
    if (slot < 0 || slot >= n || slot >= lastSlot) ReadFail(r, "open upvalue slot out of range");
    // A closed upvalue points at its own storage. One that points elsewhere is already linked into
    // a thread, and linking it again would break both lists.
    if (uv->v != &uv->u.value) ReadFail(r, "an upvalue opened twice");
    lastSlot = slot;
    // Unlinking from the collector's list is safe only between cycles.
    while (g->gcstate != GCSpause) lua_gc(L, LUA_GCSTEP, 0);
    // A collection step sets a new threshold, so the collector has to be stopped again.
    StopCollector(L);
    GCObject* o = obj2gco(uv);
    // Closed upvalues hang in the collector's main list, open ones in their thread's list and the
    // global uvhead ring. The main list is singly linked, so the predecessor is found by walking
    // it.
    if (g->rootgc == o) {
      g->rootgc = o->gch.next;
    } else {
      GCObject* prev = g->rootgc;
      while (prev && prev->gch.next != o) prev = prev->gch.next;
      if (!prev) ReadFail(r, "upvalue not found");
      prev->gch.next = o->gch.next;
    }
    // From here the slot, already read with the stack, is the variable's value. The copy in the
    // upvalue shares a union with the ring links and is overwritten by them below.
    uv->v = T->stack + slot;
    uv->marked = luaC_white(g);
    uv->next = nullptr;
    *next = o;
    next = &uv->next;
    uv->u.l.prev = &g->uvhead;
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
  }
}

// Tests which kind of object a place may hold. ReadValue runs it on references too, since a number
// can name an earlier prototype or box where a script value belongs.
void CheckContext(Reader& r, Ctx ctx) {
  const TValue* o = r.L->top - 1;
  const int t = ttype(o);
  const bool box = t == LUA_TFUNCTION && !clvalue(o)->c.isC && r.IsBox(clvalue(o));
  switch (ctx) {
    case Ctx::value:
      if (t == LUA_TPROTO || box) ReadFail(r, "an internal object where a value belongs");
      break;
    case Ctx::proto:
      if (t != LUA_TPROTO) ReadFail(r, "a prototype expected");
      break;
    case Ctx::upval:
      if (!box) ReadFail(r, "an upvalue expected");
      break;
    case Ctx::upvalOrNil:
      if (!box && t != LUA_TNIL) ReadFail(r, "an upvalue expected");
      break;
  }
}

void ReadValue(Reader& r, Ctx ctx) {
  // Reads one record and leaves exactly one value on the stack, which the caller pops or keeps.
  lua_State* L = r.L;
  if (++r.depth > kMaxDepth) ReadFail(r, "values nested too deeply");
  luaD_checkstack(L, 6);
  const int32_t first = ReadI32(r);
  const int32_t ref = ReadI32(r);
  if (first == 0) {
    // A reference may name only a number already given, though its value may still be under
    // construction.
    if (ref < 0 || ref > r.highest) ReadFail(r, "reference out of range");
    if (ref == 0) {
      lua_pushnil(L);
    } else {
      // A number whose value read as nil has no entry, so the lookup gives nil again.
      setobj2s(L, L->top, luaH_getnum(hvalue(L->base + 1), ref));
      ++L->top;
    }
  } else if (first == 1) {
    if (r.root) {
      if (ref != 0) ReadFail(r, "root record with a reference number");
      r.root = false;
    } else {
      // Numbers must arrive as the writer gave them, 1, 2, 3 and so on, which also keeps the
      // reference table dense.
      if (r.highest == INT32_MAX || ref != r.highest + 1) ReadFail(r, "reference number out of sequence");
      r.highest = ref;
    }
    const int32_t tag = ReadI32(r);
    switch (tag) {
      case LUA_TBOOLEAN: {
        const bool b = ReadI32(r) != 0;
        setbvalue(L->top, b);
        ++L->top;
        break;
      }
      case LUA_TLIGHTUSERDATA: ReadFail(r, "light userdata cannot be loaded");
      case LUA_TNUMBER: {
        const lua_Number n = ReadI32(r);
        setnvalue(L->top, n);
        ++L->top;
        break;
      }
      case LUA_TSTRING: {
        const int n = ReadCount(r, kMaxBytes, "string length out of range");
        const char* s = ReadSpan(r, static_cast<size_t>(n));
        lua_pushlstring(L, s, static_cast<size_t>(n));
        break;
      }
      case LUA_TTABLE: ReadTable(r, ref); break;
      case LUA_TFUNCTION: ReadClosure(r, ref); break;
      case LUA_TUSERDATA: ReadUserdata(r, ref); break;
      case LUA_TTHREAD: ReadThread(r, ref); break;
      // A prototype cannot contain itself, so it needs no early entry; the one after the switch is
      // enough.
      case LUA_TPROTO: ReadProto(r); break;
      case LUA_TUPVAL: ReadUpval(r, ref); break;
      case kTagPermanent:
        // The key is read first and lua_gettable replaces it with the live value. That may call
        // the table's __index, hence the stop after it; an unknown key gives nil.
        ReadValue(r, Ctx::value);
        lua_gettable(L, 1);
        StopCollector(L);
        break;
      default: lua_pushnil(L); break;  // unknown kinds read as nil
    }
    // The first entry for strings, permanents and rebuilt objects, for instance; a table read
    // literally was entered earlier, and storing it again changes nothing.
    if (!ttisnil(L->top - 1)) EnterRef(r, ref);
  } else {
    ReadFail(r, "record flag is neither 0 nor 1");
  }
  CheckContext(r, ctx);
  --r.depth;
}

struct UnpersistCall {
  lua_Reader reader;
  void* ud;
  bool checkOnly;
  size_t unread;
};

// Stack: permanents, the call record. Leaves the root.
int UnpersistBody(lua_State* L) {
  auto* call = static_cast<UnpersistCall*>(lua_touserdata(L, 2));
  // Dropping the call record makes the new reference table land at index 2, where EnterRef and
  // ReadValue look for it.
  lua_settop(L, 1);
  lua_newtable(L);
  Reader r(L, call->checkOnly);
  luaZ_init(L, &r.z, call->reader, call->ud);
  ReadValue(r, Ctx::value);
  // What is left of the last piece. If 1000 bytes were given at once and the values took 640, this
  // is 360, and LuaLoadState skips 640.
  call->unread = r.z.n;
  return 1;
}

// --------------------------------------------------------------------------
// The "pluto" library

int StringWriter(lua_State* L, const void* p, size_t n, void* ud) {
  auto* out = static_cast<std::string*>(ud);
  // Each append keeps the size within INT_MAX, so this subtraction cannot wrap.
  if (n > static_cast<size_t>(INT_MAX) - out->size()) luaL_error(L, "memory allocation error: block too big");
  bool ok = true;
  try {
    out->append(static_cast<const char*>(p), n);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) luaL_error(L, "not enough memory");
  return 1;
}

struct InputChunk {
  const char* data;
  size_t size;
};

const char* ChunkReader(lua_State*, void* ud, size_t* size) {
  // The first call gives the whole string; the second gives null and size 0, which ends the input.
  auto* chunk = static_cast<InputChunk*>(ud);
  *size = chunk->size;
  const char* data = chunk->data;
  chunk->size = 0;
  chunk->data = nullptr;
  return data;
}

int LuaPlutoPersist(lua_State* L) {
  // Fills in nil for a missing argument and drops extra ones, so that the permanents table is at 1
  // and the root on top, as PlutoPersist needs.
  lua_settop(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  std::string out;
  PlutoPersist(L, StringWriter, &out);
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int LuaPlutoUnpersist(lua_State* L) {
  lua_settop(L, 2);
  luaL_checktype(L, 2, LUA_TSTRING);
  // The input is read through a plain pointer after the string has left the stack, so the registry
  // holds it until the read is done.
  lua_pushvalue(L, 2);
  lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
  luaL_checktype(L, 1, LUA_TTABLE);
  InputChunk chunk;
  chunk.data = lua_tolstring(L, 2, &chunk.size);
  lua_settop(L, 1);  // the registry keeps the string alive
  PlutoUnpersist(L, ChunkReader, &chunk);
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, "__lua_persist_buffer");
  return 1;
}

int LuaPlutoGetParams(lua_State* L) {
  if (lua_gettop(L) == 0) return 0;
  const TValue* o = L->top - 1;
  if (!ttisfunction(o) || clvalue(o)->c.isC) return 0;
  const Proto* p = clvalue(o)->l.p;
  lua_createtable(L, p->sizelocvars, 0);
  for (int i = 0; i < p->sizelocvars; ++i) {
    const TString* name = p->locvars[i].varname;
    if (name)
      lua_pushlstring(L, getstr(name), name->tsv.len);
    else
      lua_pushliteral(L, "");
    lua_rawseti(L, -2, i + 1);
  }
  // Parameters come first among the local variables, so this count tells how many leading names
  // are parameters: function(a, b) with one local c gives the names a, b, c and the number 2.
  lua_pushnumber(L, p->numparams);
  return 2;
}

const luaL_Reg kPlutoFunctions[] = {
    {"persist", LuaPlutoPersist},
    {"unpersist", LuaPlutoUnpersist},
    {"getparams", LuaPlutoGetParams},
    {nullptr, nullptr},
};

}  // namespace

void PlutoPersist(lua_State* L, lua_Writer writer, void* ud, std::string* failurePath, const char* rootName,
                  lua_CFunction permanentsIndex) {
  // Expects the permanents table at index 1 and the root on top, and leaves the root there.
  luaL_checkstack(L, 4, "no room to persist");
  Writer w(L, writer, ud, failurePath, rootName, permanentsIndex);
  // The collector stays off for the whole write and runs again whatever its
  // outcome: the reference numbers are kept by object address, so no object
  // named there may go away (and its address be used again) before the end.
  lua_gc(L, LUA_GCSTOP, 0);
  try {
    WriteValue(w);
    // Hands over the last, partly filled piece, without which the end of the stream would be
    // missing.
    w.Finish();
  } catch (...) {
    lua_gc(L, LUA_GCRESTART, 0);
    throw;
  }
  lua_gc(L, LUA_GCRESTART, 0);
}

void PlutoUnpersist(lua_State* L, lua_Reader reader, void* ud, bool checkOnly, size_t* unread) {
  luaL_checkstack(L, 4, "no room to unpersist");
  UnpersistCall call{reader, ud, checkOnly, 0};
  lua_pushcfunction(L, UnpersistBody);
  lua_pushvalue(L, 1);
  lua_pushlightuserdata(L, &call);
  // Half-built objects must never be collected: the collector stays off for the
  // whole read and runs again whatever its outcome.
  lua_gc(L, LUA_GCSTOP, 0);
  const int status = lua_pcall(L, 2, 1, 0);
  lua_gc(L, LUA_GCRESTART, 0);
  // The error value is still on top of the stack and is raised again only now that the collector
  // runs.
  if (status != 0) lua_error(L);
  // Set on success only; after an error the caller's variable keeps its value.
  if (unread) *unread = call.unread;
}

int OpenLuaPluto(lua_State* L) {
  luaL_register(L, "pluto", kPlutoFunctions);
  return 1;
}

}  // namespace ZMB
