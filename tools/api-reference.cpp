// Writes the API reference of the model (docs/api.md) from the types'
// attribute and enumerator tables, the same X-macro tables the library's
// headers expand. Every signature it prints is also checked here, at compile
// time, against the declaration it describes (a static_cast of the member to
// the printed type), so a reference that no longer matches the headers does
// not build.
//
// api-reference [FILE]: writes to FILE, or to standard output.
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Ferrow/FindBusMaster.h"
#include "Ferrow/Introspection.h"
#include "Ferrow/Smbus.h"
#include "Ferrow/SmbusAccel.h"
#include "Ferrow/SmbusAccelBlock.h"
#include "Ferrow/SmbusDevice.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusIsolator.h"
#include "Ferrow/SmbusMaster.h"
#include "Ferrow/SmbusMux.h"
#include "Ferrow/SmbusTopology.h"
#include "Ferrow/SmbusTopologyNode.h"
#include "Ferrow/ValueTypes.h"

namespace {

using namespace Hardware;

// ---------------------------------------------------------------------------
// The text of a C++ type as the headers spell it: the model's types without
// their namespace (the headers declare them in namespace Hardware), every
// other type qualified. A type with no entry does not build.

template <class T>
struct TypeText;

// Each entry is a full specialisation whose get() returns the text given. The text is a function
// returning std::string, so the wrapper specialisations below can join pieces around it.
#define FERROW_TYPE_TEXT(T, text)             \
  template <>                                 \
  struct TypeText<T> {                        \
    static std::string get() { return text; } \
  };

// The primary template is only declared, so printing a type that has no line here stops the build
// with an incomplete type. An alias makes no type of its own: two names for one type need one
// entry, and a second entry for it would be a redefinition. An entry has to stand before the first
// use that instantiates it.
FERROW_TYPE_TEXT(void, "void")
FERROW_TYPE_TEXT(bool, "bool")
FERROW_TYPE_TEXT(unsigned char, "unsigned char")
FERROW_TYPE_TEXT(unsigned int, "unsigned int")
FERROW_TYPE_TEXT(Zel::Name, "Zel::Name")
FERROW_TYPE_TEXT(Zel::String8, "Zel::String8")
FERROW_TYPE_TEXT(Zel::U2, "Zel::U2")
FERROW_TYPE_TEXT(Zel::ZelType, "Zel::ZelType")
FERROW_TYPE_TEXT(Cell::CellId, "Cell::CellId")
FERROW_TYPE_TEXT(Partix::ConnectionEndpoint, "Partix::ConnectionEndpoint")
FERROW_TYPE_TEXT(Partix::Ham, "Partix::Ham")
FERROW_TYPE_TEXT(Partix::IntCtrl, "Partix::IntCtrl")
FERROW_TYPE_TEXT(OlvaneAccelId, "OlvaneAccelId")
FERROW_TYPE_TEXT(OlvaneAgentId, "OlvaneAgentId")
FERROW_TYPE_TEXT(OlvaneGlobalAccelId, "OlvaneGlobalAccelId")
FERROW_TYPE_TEXT(SmbusId, "SmbusId")
FERROW_TYPE_TEXT(SmbusDeviceId, "SmbusDeviceId")
FERROW_TYPE_TEXT(MuxBusId, "MuxBusId")
FERROW_TYPE_TEXT(SmbusDelay, "SmbusDelay")
FERROW_TYPE_TEXT(SmbusTimeout, "SmbusTimeout")
FERROW_TYPE_TEXT(SmbusAddrSize, "SmbusAddrSize")
FERROW_TYPE_TEXT(SmbusAccel::Version, "SmbusAccel::Version")
FERROW_TYPE_TEXT(SmbusMaster, "SmbusMaster")
FERROW_TYPE_TEXT(SmbusDevice, "SmbusDevice")
FERROW_TYPE_TEXT(SmbusMux, "SmbusMux")
FERROW_TYPE_TEXT(SmbusAccelBlock, "SmbusAccelBlock")
FERROW_TYPE_TEXT(SmbusIsolator, "SmbusIsolator")
FERROW_TYPE_TEXT(Smbus, "Smbus")
FERROW_TYPE_TEXT(SmbusTopologyNode, "SmbusTopologyNode")
FERROW_TYPE_TEXT(SmbusTopology, "SmbusTopology")
FERROW_TYPE_TEXT(SmbusAccel, "SmbusAccel")
FERROW_TYPE_TEXT(SmbusEngine, "SmbusEngine")

template <class T>
struct TypeText<Zel::Ptr<T>> {
  // The wrappers nest by recursion. Zel::Ptr<Smbus const> takes this entry with T as Smbus const,
  // the const entry adds its word to Smbus, and the result is Zel::Ptr<Smbus const>.
  static std::string get() { return "Zel::Ptr<" + TypeText<T>::get() + ">"; }
};
template <class T>
struct TypeText<Zel::ValidPtr<T>> {
  static std::string get() { return "Zel::ValidPtr<" + TypeText<T>::get() + ">"; }
};
// Const is written after the type, as the headers do. That keeps the pieces in reading order,
// because each wrapper only appends to the text of what it wraps.
template <class T>
struct TypeText<T const> {
  static std::string get() { return TypeText<T>::get() + " const"; }
};
// The order of wrapping decides the text. A pointer to const matches here with T already const and
// gives "Smbus const*", while a const pointer matches the const entry first and gives "Smbus*
// const".
template <class T>
struct TypeText<T*> {
  static std::string get() { return TypeText<T>::get() + "*"; }
};
// A parameter of type Zel::Ptr<Smbus> const& matches here with T as the const pointer type, so the
// text grows from Zel::Ptr<Smbus> to Zel::Ptr<Smbus> const and then gets its ampersand.
template <class T>
struct TypeText<T&> {
  static std::string get() { return TypeText<T>::get() + "&"; }
};

// The short form the macros call. T is always given explicitly, because there is no argument to
// deduce it from, and deduction would drop const and references anyway.
template <class T>
std::string text() {
  return TypeText<T>::get();
}

// A parameter: its type and name.
template <class... P>
std::string parameters(std::initializer_list<char const*> names) {
  // One text for each type of the pack, in order. An empty pack gives an empty vector, so the loop
  // does not run and the result is an empty string.
  std::vector<std::string> const types = {text<P>()...};
  std::string out;
  // FERROW_P_LIST puts an empty string first, so a function without parameters still passes a list
  // of one element. Then begin() + 1 equals end(), which is valid to form and is not read.
  auto name = names.begin() + 1;  // after the list's leading ""
  for (std::size_t i = 0; i < types.size(); ++i, ++name) {
    // Types and names advance together, with the separator before every element but the first.
    // parameters<bool, SmbusId>({"", "on", "id"}) gives "bool on, SmbusId id".
    if (i) out += ", ";
    out += types[i];
    // The end test has to come before the dereference, for a list with fewer names than types. An
    // empty name prints the type alone, without a trailing space.
    if (name != names.end() && **name) out += std::string(" ") + *name;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The page.

std::ostringstream page;

// The default argument is an empty string, so line() with no argument writes the blank line that
// ends a Markdown paragraph, heading or table.
void line(std::string const& text = {}) { page << text << '\n'; }

// A block of declarations, written as a C++ block.
class Block {
 public:
  // Nothing is written here. The title is kept until the destructor knows whether the block has
  // any line to show.
  explicit Block(std::string title = {}) : title_(std::move(title)) {}
  // The destructor does the writing, so the place of a block on the page is where its scope ends,
  // not where it was made. That is why the macros below put a Block in braces of its own before
  // the prose that must follow it. Text sent through line() while a Block is still alive comes out
  // above that block.
  ~Block() {
    // A block to which nothing was added leaves no trace, not even its title.
    if (lines_.empty()) return;
    if (!title_.empty()) {
      line(title_);
      line();
    }
    line("```cpp");
    for (std::string const& l : lines_) line(l);
    line("```");
    line();
  }
  // Adds one line as it stands, with no check of its own. Lines written by hand through add() have
  // to be kept in step with the headers, or held by a static_assert next to them.
  void add(std::string text) { lines_.push_back(std::move(text)); }

 private:
  std::string title_;
  std::vector<std::string> lines_;
};

// The link to the guide's error table for an operation kind.
std::string errorsOf(char const* kinds) {
  return std::string("Errors: ") + kinds + " in the [error table](guide.md#errors).";
}

// ---------------------------------------------------------------------------
// Checked declarations. Each macro prints one declaration of class S and
// checks that S declares exactly it: the member converts to the pointer type
// of the printed signature.

// Applies M to each parenthesised argument (at most eight).
#define FERROW_DOC_EACH(M, ...)                                                                                       \
  FERROW_DOC_EACH_PICK(__VA_ARGS__ __VA_OPT__(, ) FERROW_DOC_EACH_8, FERROW_DOC_EACH_7, FERROW_DOC_EACH_6,            \
                       FERROW_DOC_EACH_5, FERROW_DOC_EACH_4, FERROW_DOC_EACH_3, FERROW_DOC_EACH_2, FERROW_DOC_EACH_1, \
                       FERROW_DOC_EACH_0)                                                                             \
  (M, __VA_ARGS__)
// Returns its ninth argument. The caller puts its own arguments in front of the names EACH_8 down
// to EACH_0, so each argument shifts the list by one: with none the ninth is EACH_0, with two it
// is EACH_2. Room for a ninth argument needs one more placeholder here, an EACH_9 and its name at
// the head of the caller's list.
#define FERROW_DOC_EACH_PICK(_1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
// Chosen for an empty argument list. The __VA_OPT__ in FERROW_DOC_EACH drops the comma in that
// case; otherwise an empty first argument would be counted as one.
#define FERROW_DOC_EACH_0(M, ...)
// The argument carries its own parentheses, so writing M next to it makes a call: M (bool, on).
#define FERROW_DOC_EACH_1(M, a) M a
// A macro is not expanded again inside its own expansion, so the repetition is written out as a
// chain of different names, each handling one argument and passing on the rest.
#define FERROW_DOC_EACH_2(M, a, ...) M a FERROW_DOC_EACH_1(M, __VA_ARGS__)
#define FERROW_DOC_EACH_3(M, a, ...) M a FERROW_DOC_EACH_2(M, __VA_ARGS__)
#define FERROW_DOC_EACH_4(M, a, ...) M a FERROW_DOC_EACH_3(M, __VA_ARGS__)
#define FERROW_DOC_EACH_5(M, a, ...) M a FERROW_DOC_EACH_4(M, __VA_ARGS__)
#define FERROW_DOC_EACH_6(M, a, ...) M a FERROW_DOC_EACH_5(M, __VA_ARGS__)
#define FERROW_DOC_EACH_7(M, a, ...) M a FERROW_DOC_EACH_6(M, __VA_ARGS__)
#define FERROW_DOC_EACH_8(M, a, ...) M a FERROW_DOC_EACH_7(M, __VA_ARGS__)

// Takes the first half of a (Type, name) pair. The comma comes first so that any number of results
// can follow something already written. A type with a comma of its own, such as a template with
// two arguments, would split the pair and needs an alias.
#define FERROW_P_TYPE(Type, name) , Type
#define FERROW_P_NAME(Type, name) , #name
// The word void is only a placeholder for the first leading comma to follow. The pairs (bool, on),
// (SmbusId, id) become void , bool , SmbusId, and stripping the first leaves bool , SmbusId. With
// no pairs only void is there, and the result is empty, which is a valid parameter list.
#define FERROW_P_TYPES(...) FERROW_STRIP_FIRST(void FERROW_DOC_EACH(FERROW_P_TYPE, __VA_ARGS__))
// The extra step is needed: the argument is expanded fully here, and only on the way into
// FERROW_STRIP_FIRST_ do the commas it produced count as separators. Called directly, the helper
// would see one single argument.
#define FERROW_STRIP_FIRST(...) FERROW_STRIP_FIRST_(__VA_ARGS__)
#define FERROW_STRIP_FIRST_(first, ...) __VA_ARGS__
// Builds the call from the same pairs twice, once for types and once for names, so the two cannot
// differ in number. For (bool, on) it is parameters<bool>({"" , "on"}), and without pairs
// parameters<>({""}).
#define FERROW_P_LIST(...) parameters<FERROW_P_TYPES(__VA_ARGS__)>({"" FERROW_DOC_EACH(FERROW_P_NAME, __VA_ARGS__)})

// A member function (CV is `const` or empty) with up to three parameters
// given as (Type, name).
#define FERROW_DOC_MEMBER(block, S, prefix, R, member, CV, ...)                        \
  do {                                                                                 \
    [[maybe_unused]] R (S::*checked)(FERROW_P_TYPES(__VA_ARGS__)) CV = &S::member;     \
    std::string const params = FERROW_P_LIST(__VA_ARGS__);                             \
    (block).add(std::string(prefix) + text<R>() + " " + #member + "(" + params + ")" + \
                (std::string_view(#CV).empty() ? "" : " " #CV) + ";");                 \
  } while (0)

// A static member function or a free function: F is its address, `shown`
// its name as printed.
#define FERROW_DOC_FUNCTION(block, prefix, R, F, shown, ...)                          \
  do {                                                                                \
    [[maybe_unused]] R (*checked)(FERROW_P_TYPES(__VA_ARGS__)) = F;                   \
    std::string const params = FERROW_P_LIST(__VA_ARGS__);                            \
    (block).add(std::string(prefix) + text<R>() + " " + shown + "(" + params + ");"); \
  } while (0)

// ---------------------------------------------------------------------------
// The nested classes of the collections, named for the signatures that use
// them: each type's table gives them their names.

#define FERROW_NESTED_TEXT(S, C, name)                               \
  template <>                                                        \
  struct TypeText<S::C> {                                            \
    static std::string get() { return std::string(#S "::") + name; } \
  };

// Picks the macro for the row's kind by pasting the KIND word of the table onto the prefix. A new
// kind in the tables needs a macro of that name here and another under FERROW_DOC_.
#define FERROW_NAMES(S, KIND, ...) FERROW_NAMES_##KIND(S, __VA_ARGS__)
// The four kinds that follow bring no nested class that a signature mentions, so their rows expand
// to nothing.
#define FERROW_NAMES_CTOR(...)
#define FERROW_NAMES_SETTABLE(...)
#define FERROW_NAMES_REFERENCE(...)
#define FERROW_NAMES_BACK_POINTER(...)
// A value collection keeps its entries in records, so it has five classes to name: two iterators,
// the record, and two more iterators over the records. For Smbus and a row named X these are
// Smbus::XIterator, Smbus::XIteratorConst, Smbus::ZelX, Smbus::ZelXIterator and
// Smbus::ZelXIteratorConst. The parameter list must match the columns of the table's row.
#define FERROW_NAMES_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value) \
  FERROW_NESTED_TEXT(S, Name##Iterator, #Name "Iterator")                     \
  FERROW_NESTED_TEXT(S, Name##IteratorConst, #Name "IteratorConst")           \
  FERROW_NESTED_TEXT(S, Zel##Name, "Zel" #Name)                               \
  FERROW_NESTED_TEXT(S, Zel##Name##Iterator, "Zel" #Name "Iterator")          \
  FERROW_NESTED_TEXT(S, Zel##Name##IteratorConst, "Zel" #Name "IteratorConst")
// A child collection has no record class, because its iterators stand on the children, whose types
// have entries above. The remaining columns go into the variadic part unread.
#define FERROW_NAMES_CHILD_COLLECTION(S, number, name, Name, ...) \
  FERROW_NESTED_TEXT(S, Name##Iterator, #Name "Iterator")         \
  FERROW_NESTED_TEXT(S, Name##IteratorConst, #Name "IteratorConst")

// These expansions define specialisations, so they stand at namespace scope and ahead of the
// functions that print the names. The table of SmbusMaster is not expanded here; a collection
// added to it would need its line in this list, or its signatures would find no text and not
// build.
FERROW_SMBUS_DEVICE_ATTRIBUTES(FERROW_NAMES, SmbusDevice)
FERROW_SMBUS_MUX_ATTRIBUTES(FERROW_NAMES, SmbusMux)
FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES(FERROW_NAMES, SmbusAccelBlock)
FERROW_SMBUS_ISOLATOR_ATTRIBUTES(FERROW_NAMES, SmbusIsolator)
FERROW_SMBUS_ATTRIBUTES(FERROW_NAMES, Smbus)
FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES(FERROW_NAMES, SmbusTopologyNode)
FERROW_SMBUS_TOPOLOGY_ATTRIBUTES(FERROW_NAMES, SmbusTopology)
FERROW_SMBUS_ACCEL_ATTRIBUTES(FERROW_NAMES, SmbusAccel)
FERROW_SMBUS_ENGINE_ATTRIBUTES(FERROW_NAMES, SmbusEngine)

// ---------------------------------------------------------------------------
// One attribute row: its heading, the owner's operations, the iterators and
// records of a collection, and the notifiee's handlers.

char const* kindText(AttributeKind kind) {
  // The switch has no default, so a compiler that warns about unhandled enumerators can point at a
  // kind without text. The text goes into the attribute table and comes from the type's own kind
  // constant, whereas the section below the table is chosen by the KIND word of the row.
  switch (kind) {
    case AttributeKind::constructor:
      return "constructor attribute";
    case AttributeKind::settable:
      return "settable value";
    case AttributeKind::reference:
      return "reference (a counted entity pointer)";
    case AttributeKind::backPointer:
      return "back-pointer to the owner (uncounted)";
    case AttributeKind::valueCollection:
      return "value collection";
    case AttributeKind::childCollection:
      return "child collection";
  }
  // Reached only by a value that is none of the cases above; it also gives every path a return
  // value.
  return "?";
}

// The number and name come from the attribute's table row. heading(258, "x", "settable value")
// writes a fourth-level heading with 258, then x in code style, a colon and the words.
void heading(int number, char const* name, std::string const& what) {
  line("#### " + std::to_string(number) + " `" + name + "`: " + what);
  line();
}

// The same dispatch as FERROW_NAMES, this time to the macros that print a section. It is expanded
// inside a function body, so each of those macros yields statements in braces and their local
// names do not meet.
#define FERROW_DOC(S, KIND, ...) FERROW_DOC_##KIND(S, __VA_ARGS__)

// The getter is the only declaration. The inner braces end the life of the Block, so the code
// comes out before the sentence about the fixed value.
#define FERROW_DOC_CTOR(S, number, name, Name, Type)                                      \
  {                                                                                       \
    heading(number, #name, std::string("constructor attribute, `") + text<Type>() + "`"); \
    {                                                                                     \
      Block b;                                                                            \
      FERROW_DOC_MEMBER(b, S, "", Type, name, const);                                     \
    }                                                                                     \
    line("Fixed when the entity is made; no handler.");                                   \
    line();                                                                               \
  }

// Shared by settable values and references, which differ only in the words passed as what and
// initial. For a row x, X of type bool it prints the getter x, the setter xIs and the handler onX.
// The empty argument after the member name is the CV place, for a member that is not const. A
// handler inherited from a base notifiee passes the check too, since a pointer to a base member
// converts to a pointer to a derived member.
#define FERROW_DOC_SCALAR(S, number, name, Name, Type, what, initial)                                              \
  {                                                                                                                \
    heading(number, #name, std::string(what) + ", `" + text<Type>() + "`" + initial);                              \
    {                                                                                                              \
      Block b;                                                                                                     \
      FERROW_DOC_MEMBER(b, S, "", Type, name, const);                                                              \
      FERROW_DOC_MEMBER(b, S, "", void, name##Is, , (::Hardware::Param<Type>, value));                             \
      b.add("// " #S "::NotifieeConst");                                                                           \
      FERROW_DOC_MEMBER(b, S::NotifieeConst, "virtual ", void, on##Name, );                                        \
    }                                                                                                              \
    line("`" #name "Is` with the value stored changes nothing and notifies nothing. " + errorsOf("`xIs(value)`")); \
    line();                                                                                                        \
  }

// The initial value is turned into text as the table spells it and put after the type in the
// heading. It is printed only; nothing here compares it with what a new entity holds.
#define FERROW_DOC_SETTABLE(S, number, name, Name, Type, initial) \
  FERROW_DOC_SCALAR(S, number, name, Name, Type, "settable value", ", initially `" #initial "`")
// A reference row has no column for an initial value, so the words are fixed here.
#define FERROW_DOC_REFERENCE(S, number, name, Name, Type) \
  FERROW_DOC_SCALAR(S, number, name, Name, Type, "reference (a counted entity pointer)", ", initially empty")

// The setter takes the plain pointer Target*, not Param<Target*>, and the printed type follows
// from that. The handler line is checked against NotifieeConst, as for the scalar kinds, but the
// closing sentence differs, which is why this kind does not go through FERROW_DOC_SCALAR.
#define FERROW_DOC_BACK_POINTER(S, number, name, Name, Target)                                              \
  {                                                                                                         \
    heading(number, #name, std::string("back-pointer to the owner, `") + text<Target*>() + "`, uncounted"); \
    {                                                                                                       \
      Block b;                                                                                              \
      FERROW_DOC_MEMBER(b, S, "", Target*, name, const);                                                    \
      FERROW_DOC_MEMBER(b, S, "", void, name##Is, , (Target*, value));                                      \
      b.add("// " #S "::NotifieeConst");                                                                    \
      FERROW_DOC_MEMBER(b, S::NotifieeConst, "virtual ", void, on##Name, );                                 \
    }                                                                                                       \
    line(                                                                                                   \
        "Set by the owner's collection; reads empty once the owner is gone. The generic interface "         \
        "does not read or write it.");                                                                      \
    line();                                                                                                 \
  }

// The handlers of a collection, on the notifiee.
#define FERROW_DOC_KEYED_HANDLERS(block, S, Name, Key)                                                     \
  (block).add("// " #S "::NotifieeConst");                                                                 \
  FERROW_DOC_MEMBER(block, S::NotifieeConst, "virtual ", void, on##Name, , (::Hardware::Param<Key>, key)); \
  FERROW_DOC_MEMBER(block, S::NotifieeConst, "virtual ", void, on##Name, );                                \
  FERROW_DOC_MEMBER(block, S::NotifieeConst, "virtual ", void, on##Name##zelImmediate, )

// The iterator classes of a collection over Member, keyed by Key.
#define FERROW_DOC_ITERATOR_CLASSES(block, S, Name, Member, Key, Map)                                \
  (block).add("class " #S "::" #Name "Iterator {  // deletes: memberDel() takes out and announces"); \
  FERROW_DOC_MEMBER(block, S::Name##Iterator, "  ", Key, key, const);                                \
  (block).add("  " + text<Member>() + "* operator->() const;  // the member; null at the end");      \
  (block).add("  " + text<Member>() + "* ptr() const;");                                             \
  (block).add("  explicit operator bool() const;");                                                  \
  (block).add("  " #Name "Iterator& operator++();");                                                 \
  (block).add("  void memberDel();");                                                                \
  (block).add("};");                                                                                 \
  (block).add("class " #S "::" #Name "IteratorConst {");                                             \
  FERROW_DOC_MEMBER(block, S::Name##IteratorConst, "  ", Key, key, const);                           \
  (block).add("  " + text<Member const>() + "* operator->() const;");                                \
  (block).add("  " + text<Member const>() + "* ptr() const;");                                       \
  (block).add("  explicit operator bool() const;");                                                  \
  (block).add("  " #Name "IteratorConst& operator++();");                                            \
  (block).add("};");                                                                                 \
  static_assert(std::is_same_v<decltype(std::declval<S::Name##Iterator&>().operator->()), Member*>); \
  static_assert(std::is_same_v<decltype(std::declval<S::Name##IteratorConst&>().operator->()), Member const*>)

// Three of these rows name the same member. The pointer type in each check selects the overload:
// const without a key, const with a key, and non-const with a key. Were one of them dropped from
// the header, its row would stop building while the others still passed. The two collection kinds
// share these rows; the non-const iterator that starts at a key is added by the value collection
// alone.
#define FERROW_DOC_ITERATOR_OPERATIONS(block, S, name, Name, Key)                                                     \
  FERROW_DOC_MEMBER(block, S, "", S::Name##Iterator, name##Iterator, );                                               \
  FERROW_DOC_MEMBER(block, S, "", S::Name##IteratorConst, name##IteratorConst, const);                                \
  FERROW_DOC_MEMBER(block, S, "", S::Name##IteratorConst, name##IteratorConst, const, (::Hardware::Param<Key>, key)); \
  FERROW_DOC_MEMBER(block, S, "", S::Name##IteratorConst, name##IteratorConst, , (::Hardware::Param<Key>, key))

// Prints two blocks with prose between them, and the braces around each keep that order. The first
// holds the owner's operations and the notifiee's handlers, the second the record class and the
// iterators. Read access is a pair of overloads: the non-const one returns Value, the const one
// ConstView<Value>. The word "ordered" and the remark about the empty pointer are chosen at
// compile time from the map and from whether the entry holds an entity, so the prose follows the
// table.
#define FERROW_DOC_VALUE_COLLECTION(S, number, name, Name, Map, Key, Value)                                            \
  {                                                                                                                    \
    heading(number, #name,                                                                                             \
            std::string(::Hardware::isOrderedMap<Map> ? "ordered " : "") + "value collection, `" + text<Key>() +       \
                "` to `" + text<Value>() + "`");                                                                       \
    {                                                                                                                  \
      Block b;                                                                                                         \
      FERROW_DOC_MEMBER(b, S, "", void, name##Is, , (::Hardware::Param<Key>, key), (::Hardware::Param<Value>, value)); \
      FERROW_DOC_MEMBER(b, S, "", Zel::Ptr<S::Zel##Name>, new##Name, , (::Hardware::Param<Key>, key),                  \
                        (::Hardware::Param<Value>, value));                                                            \
      FERROW_DOC_MEMBER(b, S, "", Value, name, , (::Hardware::Param<Key>, key));                                       \
      FERROW_DOC_MEMBER(b, S, "", ::Hardware::ConstView<Value>, name, const, (::Hardware::Param<Key>, key));           \
      FERROW_DOC_MEMBER(b, S, "", Value, name##Del, , (::Hardware::Param<Key>, key));                                  \
      FERROW_DOC_MEMBER(b, S, "", void, name##DelAll, );                                                               \
      FERROW_DOC_MEMBER(b, S, "", void, name##Notify, , (::Hardware::Param<Key>, key),                                 \
                        (Zel::Ptr<S::Zel##Name> const&, record));                                                      \
      FERROW_DOC_MEMBER(b, S, "", Zel::Ptr<S::Zel##Name>, zel##Name, const, (::Hardware::Param<Key>, key));            \
      FERROW_DOC_ITERATOR_OPERATIONS(b, S, name, Name, Key);                                                           \
      FERROW_DOC_MEMBER(b, S, "", S::Name##Iterator, name##Iterator, , (::Hardware::Param<Key>, key));                 \
      FERROW_DOC_KEYED_HANDLERS(b, S, Name, Key);                                                                      \
    }                                                                                                                  \
    line("`" #name "Is(key, value)` sets the entry under `key`" +                                                      \
         std::string(::Hardware::holdsEntity<S::ZelAttribute##Name> ? " (an empty pointer removes it)" : "") +         \
         "; the same value again changes nothing. `new" #Name                                                          \
         "` inserts without looking first and "                                                                        \
         "without notifying. " +                                                                                       \
         errorsOf("`newX(key, ...)`"));                                                                                \
    line();                                                                                                            \
    {                                                                                                                  \
      Block b("The entries are records; an iterator stands on one (`it.key()`, `it->" #name "()`):");                  \
      b.add("class " #S "::Zel" #Name " {  // one entry");                                                             \
      FERROW_DOC_FUNCTION(b, "  static ", Zel::Ptr<S::Zel##Name>, &S::Zel##Name::Zel##Name##Is, "Zel" #Name "Is",      \
                          (::Hardware::Param<Key>, key), (::Hardware::Param<Value>, value));                           \
      FERROW_DOC_MEMBER(b, S::Zel##Name, "  ", Key const&, fwkKey, const);                                             \
      FERROW_DOC_MEMBER(b, S::Zel##Name, "  ", Value, name, );                                                         \
      FERROW_DOC_MEMBER(b, S::Zel##Name, "  ", ::Hardware::ConstView<Value>, name, const);                             \
      b.add("};");                                                                                                     \
      FERROW_DOC_ITERATOR_CLASSES(b, S, Name, S::Zel##Name, Key, Map);                                                 \
      b.add("// Zel" #Name "Iterator and Zel" #Name "IteratorConst walk the same records, made by:");                  \
      FERROW_DOC_MEMBER(b, S, "", S::Zel##Name##Iterator, zel##Name##Iterator, );                                      \
      FERROW_DOC_MEMBER(b, S, "", S::Zel##Name##IteratorConst, zel##Name##IteratorConst, const);                       \
    }                                                                                                                  \
  }

// Puts a comma before a pair and leaves the pair whole, so the extra constructor arguments of a
// child can be written right after the key pair. An empty list then leaves no stray comma.
#define FERROW_ARG_PAIR(Type, arg) , (Type, arg)
// The variadic part holds the arguments a child needs besides its key, as (Type, arg) pairs, and
// they appear in both nameIs and newName. FERROW_DOC_EACH may be used in an argument of
// FERROW_DOC_MEMBER, which uses it again inside, because arguments are expanded completely before
// the macro's body is scanned. Lookups return Zel::Ptr<Child>, or Zel::Ptr<Child const> from a
// const owner.
#define FERROW_DOC_CHILD_COLLECTION(S, number, name, Name, Key, Child, make, ...)                        \
  {                                                                                                      \
    heading(number, #name,                                                                               \
            std::string("child collection of `") + text<Child>() + "`, keyed by `" + text<Key>() + "`"); \
    {                                                                                                    \
      Block b;                                                                                           \
      FERROW_DOC_MEMBER(b, S, "", Zel::ValidPtr<Child>, name##Is, ,                                      \
                        (::Hardware::Param<Key>, key)FERROW_DOC_EACH(FERROW_ARG_PAIR, __VA_ARGS__));     \
      FERROW_DOC_MEMBER(b, S, "", Zel::Ptr<Child>, new##Name, ,                                          \
                        (::Hardware::Param<Key>, key)FERROW_DOC_EACH(FERROW_ARG_PAIR, __VA_ARGS__));     \
      FERROW_DOC_MEMBER(b, S, "", Zel::Ptr<Child>, name, , (::Hardware::Param<Key>, key));               \
      FERROW_DOC_MEMBER(b, S, "", Zel::Ptr<Child const>, name, const, (::Hardware::Param<Key>, key));    \
      FERROW_DOC_MEMBER(b, S, "", Zel::Ptr<Child>, name##Del, , (::Hardware::Param<Key>, key));          \
      FERROW_DOC_MEMBER(b, S, "", void, name##DelAll, );                                                 \
      FERROW_DOC_MEMBER(b, S, "", void, name##Notify, , (::Hardware::Param<Key>, key),                   \
                        (Zel::Ptr<Child> const&, member));                                               \
      FERROW_DOC_ITERATOR_OPERATIONS(b, S, name, Name, Key);                                             \
      FERROW_DOC_KEYED_HANDLERS(b, S, Name, Key);                                                        \
    }                                                                                                    \
    line("`" #name                                                                                       \
         "Is` is create-or-refind: the child under `key`, or a new one made from the arguments, "        \
         "inserted and announced; a child found whose other arguments differ is refused. `new" #Name     \
         "` makes and inserts without looking first and without notifying. " +                           \
         errorsOf("`xIs(key, ...)` (create-or-refind) and `newX(key, ...)`"));                           \
    line();                                                                                              \
    {                                                                                                    \
      Block b("Its iterators stand on the children (`it.key()`, `it->name()`):");                        \
      FERROW_DOC_ITERATOR_CLASSES(b, S, Name, Child, Key, ::Zel::HashMap);                               \
    }                                                                                                    \
  }

// The table of a type's attributes.
#define FERROW_ROW(S, KIND, number, name, Name, ...) \
  line("| " #number " | `" #name "` | " + std::string(kindText(S::ZelAttribute##Name::kind)) + " |");

// ---------------------------------------------------------------------------
// Entity types.

template <class S>
void entityHeader(char const* header, std::string const& base, char const* what, std::string const& where) {
  // The heading comes from the same text as the signatures, and the contents list in main() links
  // to it by its lower-case form. Renaming a type therefore means changing that list too.
  line("### " + text<S>());
  line();
  line(std::string(what));
  line();
  // The header, the base and the place are strings handed in by entities(). The place is a phrase
  // without its full stop, because the next piece adds one.
  line("`#include \"Ferrow/" + std::string(header) + "\"`; `class " + text<S>() + " : public " + base + "`; " + where +
       ".");
  line();
}

// Adds to the caller's block, so these lines follow the factory in one piece of code. S has to be
// given explicitly, since the parameter does not depend on it.
template <class S>
void entityCommon(Block& b) {
  b.add("using Ptr = Zel::Ptr<" + text<S>() + ">;");
  b.add("using PtrConst = Zel::Ptr<" + text<S>() + " const>;");
  b.add("class NotifieeConst;  // the handlers below; derive from it to watch an entity");
  b.add("class Notifiee;       // the same, for a notifiee that may change what it watches");
  // The address of a static member is an ordinary function pointer, so the macro for free
  // functions serves here as well.
  FERROW_DOC_FUNCTION(b, "static ", Zel::ZelType*, &S::_fwkType, "_fwkType");
  // The names above are written as text, and these three assertions hold that text to the type:
  // both pointer aliases exactly, and Notifiee only as far as deriving from NotifieeConst.
  static_assert(std::is_same_v<typename S::Ptr, Zel::Ptr<S>>);
  static_assert(std::is_same_v<typename S::PtrConst, Zel::Ptr<S const>>);
  static_assert(std::is_base_of_v<typename S::NotifieeConst, typename S::Notifiee>);
}

// The rows must follow directly, since a blank line would end the Markdown table.
// FERROW_ENTITY_DOC writes that blank line after the last row.
void attributeTableStart() {
  line("| number | attribute | kind |");
  line("| --- | --- | --- |");
}

// S is also pasted into the factory's name, S::SIs, so it must be the plain class name without a
// namespace. The variadic part is the factory's parameter list and is checked against it. The
// table is expanded twice, first for the summary rows and then for the sections. The function
// using this macro is not a template, so both branches of the if constexpr are compiled; for a
// type without attributes the table simply adds no rows.
#define FERROW_ENTITY_DOC(S, ATTRIBUTES, header, base, what, key, ...)                        \
  {                                                                                           \
    entityHeader<S>(header, base, what, key);                                                 \
    {                                                                                         \
      Block b("Factory, descriptor and names:");                                              \
      FERROW_DOC_FUNCTION(b, "static ", Zel::ValidPtr<S>, &S::S##Is, #S "Is", __VA_ARGS__);   \
      entityCommon<S>(b);                                                                     \
    }                                                                                         \
    line("The factory makes an entity in no collection. " + errorsOf("`Type::TypeIs(...)`")); \
    line();                                                                                   \
    if constexpr (std::is_same_v<typename S::ZelAttributes, ::Hardware::TypeList<>>) {        \
      line("It has no attribute of its own.");                                                \
      line();                                                                                 \
    } else {                                                                                  \
      attributeTableStart();                                                                  \
      ATTRIBUTES(FERROW_ROW, S)                                                               \
      line();                                                                                 \
      ATTRIBUTES(FERROW_DOC, S)                                                               \
    }                                                                                         \
  }

// The order of the calls here is the order on the page, and the contents list in main() repeats
// it. A new type needs its entry in both, its text at the top and, if it has collections, its line
// among the FERROW_NAMES expansions.
void entities() {
  line("## Entity types");
  line();
  line(
      "Each type's own attributes are numbered from 258 in the order of its table; the framework's keep "
      "theirs (`fwkKey` 0, `isNondestructing` 6, `zelHasAttrLogInterface` 154). A notifiee derives from "
      "`Type::NotifieeConst` and overrides the handlers it wants (each does nothing by default); "
      "`SmbusMux`, `SmbusIsolator` and `SmbusAccelBlock` share the notifiee list of `SmbusMaster`, whose "
      "`NotifieeConst` they derive theirs from.");
  line();
  // Each pair at the end must give the factory's exact parameter type, because a function pointer
  // allows no conversion of parameters. Writing unsigned char where the factory takes unsigned
  // int, for example, would not build.
  FERROW_ENTITY_DOC(SmbusTopology, FERROW_SMBUS_TOPOLOGY_ATTRIBUTES, "SmbusTopology.h", "Zel::Entity",
                    "The root of a topology: its nodes, by name.", "a root: it is in no collection", (Zel::Name, name))
  FERROW_ENTITY_DOC(SmbusTopologyNode, FERROW_SMBUS_TOPOLOGY_NODE_ATTRIBUTES, "SmbusTopologyNode.h", "Zel::Entity",
                    "One node of a topology, tagged with its cell: its buses, multiplexers, isolators and "
                    "accelerator blocks.",
                    "in its topology's `node` under its name (`fwkKey()`)", (Zel::Name, name), (Cell::CellId, cellId))
  FERROW_ENTITY_DOC(Smbus, FERROW_SMBUS_ATTRIBUTES, "Smbus.h", "Zel::Entity",
                    "One bus: the masters that drive it (each under an `SmbusId`), its connection endpoints "
                    "and its devices.",
                    "in its node's `smbus` under its name (`fwkKey()`)", (Zel::Name, name))
  FERROW_ENTITY_DOC(SmbusDevice, FERROW_SMBUS_DEVICE_ATTRIBUTES, "SmbusDevice.h", "Zel::Entity",
                    "One device on a bus, with its fixed id and its settings.",
                    "in its bus's `device` under its name (`fwkKey()`)", (Zel::Name, name), (SmbusDeviceId, deviceId),
                    (Smbus*, upstreamBus))
  FERROW_ENTITY_DOC(SmbusMaster, FERROW_SMBUS_MASTER_ATTRIBUTES, "SmbusMaster.h", "Zel::Entity",
                    "The base of everything that drives a bus (`SmbusMux`, `SmbusIsolator`, `SmbusAccelBlock`); "
                    "the key of a bus's `smbusId`.",
                    "a base: its subclasses are the members of collections", (Zel::Name, name))
  FERROW_ENTITY_DOC(SmbusMux, FERROW_SMBUS_MUX_ATTRIBUTES, "SmbusMux.h", "SmbusMaster",
                    "A multiplexer: its upstream buses, by `MuxBusId`.",
                    "in its node's `mux` under its name (`fwkKey()`)", (Zel::Name, name))
  FERROW_ENTITY_DOC(SmbusIsolator, FERROW_SMBUS_ISOLATOR_ATTRIBUTES, "SmbusIsolator.h", "SmbusMaster",
                    "An isolator: its device and its buses, by `SmbusId`.",
                    "in its node's `isolator` under its name (`fwkKey()`)", (Zel::Name, name))
  FERROW_ENTITY_DOC(SmbusAccelBlock, FERROW_SMBUS_ACCEL_BLOCK_ATTRIBUTES, "SmbusAccelBlock.h", "SmbusMaster",
                    "An accelerator block of a node: its global accelerator id and offset. Its name is empty.",
                    "in its node's `accelBlock` under its id (`fwkKey()`)", (OlvaneGlobalAccelId, id),
                    (unsigned int, offset), (SmbusTopologyNode*, node))
  FERROW_ENTITY_DOC(SmbusEngine, FERROW_SMBUS_ENGINE_ATTRIBUTES, "SmbusEngine.h", "Zel::Entity",
                    "The root of an accelerator engine: its agent id, its accelerators and its readiness.",
                    "a root: it is in no collection", (Zel::Name, name))
  FERROW_ENTITY_DOC(SmbusAccel, FERROW_SMBUS_ACCEL_ATTRIBUTES, "SmbusAccel.h", "Zel::Entity",
                    "One accelerator of an engine, named by the text of its id (\"accel3\").",
                    "in its engine's `accel` under its id (`fwkKey()`)", (Zel::Name, name), (OlvaneAccelId, id),
                    (SmbusAccel::Version, version), (unsigned int, offset),
                    (Zel::Ptr<Partix::IntCtrl> const&, interruptCtrl))
}

// ---------------------------------------------------------------------------
// Value types.

template <class Id>
void identifier(char const* what, char const* range) {
  // Called with Id spelled out. The block made below is written when the function returns, and
  // since no prose follows it, it needs no braces of its own.
  line("### " + text<Id>());
  line();
  line(std::string(what) + " `#include \"Ferrow/ValueTypes.h\"`.");
  line();
  Block b;
  b.add("constexpr " + text<Id>() + "() noexcept;  // 0");
  // The range text is a trailing comment that brings its own leading spaces, or an empty string
  // for an identifier that takes the whole byte. For SmbusId the line ends in "// above 0x7f: the
  // range error".
  b.add("constexpr " + text<Id>() + "(unsigned char value);" + range);
  b.add("template <Zel::WiderThanByte T> constexpr " + text<Id>() +
        "(T value);  // a number outside 0..255 is refused whole, never cut");
  b.add(text<Id>() + "(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end);  // from text");
  // A constructor has no address, so the pointer check used for members cannot cover it. These
  // assertions ask instead whether the type can be built from nothing, from a byte, from an int
  // standing for the wider numbers, and from a pair of text iterators.
  static_assert(std::is_nothrow_default_constructible_v<Id>);
  static_assert(std::is_constructible_v<Id, unsigned char> && std::is_constructible_v<Id, int>);
  static_assert(std::is_constructible_v<Id, Zel::String8::IteratorConst&, Zel::String8::IteratorConst const&>);
  // The return type prints as unsigned char, because std::uint8_t is an alias and only the type
  // behind it reaches TypeText. The CV place carries both words here. A noexcept member would also
  // convert to a pointer type without noexcept, so leaving the word out would still build but
  // print a shorter signature.
  FERROW_DOC_MEMBER(b, Id, "constexpr ", std::uint8_t, value, const noexcept);
  // The only identifier with a documented setter. In a template the branch not taken is not
  // instantiated, so nothing is added to the block for the other two.
  if constexpr (std::is_same_v<Id, SmbusId>) {
    FERROW_DOC_MEMBER(b, SmbusId, "", void, valueIs, , (unsigned char, value));
    b.add("template <Zel::WiderThanByte T> void valueIs(T value);");
  }
  b.add("friend constexpr bool operator==(" + text<Id>() + " a, " + text<Id>() + " b) noexcept;");
  b.add("friend constexpr std::strong_ordering operator<=>(" + text<Id>() + " a, " + text<Id>() +
        " b) noexcept;  // as unsigned bytes");
  // Asks whether Id supports the operator and prints it only then. Because Id is a template
  // parameter, a missing operator makes the expression false instead of breaking the build. The
  // one test on &= decides both lines, so an identifier is expected to offer the two operators
  // together.
  if constexpr (requires(Id a) { a &= a; }) {
    b.add("constexpr " + text<Id>() + "& operator&=(" + text<Id>() + " other) noexcept;");
    b.add("constexpr " + text<Id>() + " operator&(" + text<Id>() + " other) const noexcept;");
  }
  // The same kind of test for the negation, made separately because it does not depend on the bit
  // operators.
  if constexpr (requires(Id a) { !a; }) b.add("constexpr bool operator!() const noexcept;  // true for 0");
  FERROW_DOC_FUNCTION(b, "static ", Zel::ZelType*, &Id::_fwkType, "_fwkType");
  b.add("// Free functions: the text form, the unsigned number without quotes.");
  // valueToStrep is overloaded for several types, and the parameter type Id const& in the pointer
  // picks the one for this identifier.
  FERROW_DOC_FUNCTION(b, "", Zel::String8, &valueToStrep, "valueToStrep", (Id const&, id));
  b.add("std::ostream& operator<<(std::ostream& out, " + text<Id>() + " const& id);");
}

template <class E>
void enumeration(char const* qualified, char const* header, std::initializer_list<Enumerator> enumerators,
                 char const* instance, char const* accessor, char const* rangeWords) {
  line(std::string("### ") + qualified);
  line();
  line(std::string("An enumeration held in 4 bytes (`#include \"Ferrow/") + header + "\"`):");
  line();
  line("| enumerator | number |");
  line("| --- | --- |");
  // The rows keep the order of the enumerator table and show the stored number, whatever gaps
  // there are between them. No blank line may come between them and the table's head.
  for (Enumerator const& e : enumerators) line(std::string("| `") + e.name + "` | " + std::to_string(e.value) + " |");
  line();
  // From here the declarations are only collected; they are written when the function returns.
  Block b;
  // The instance text already holds the return type and the function's name, so only the parameter
  // is added. For SmbusDelay the line starts "SmbusDelay SmbusDelayInstance(unsigned number);".
  b.add(std::string(instance) + "(unsigned number);     // the enumerator of that number");
  b.add(std::string(instance) + "(Zel::String8 name);   // the enumerator of that name");
  b.add(std::string("Zel::ZelType* ") + accessor + "();  // its descriptor");
  b.add("Zel::String8 stringValue(" + text<E>() + " value);       // the name, or the type and number");
  b.add("Zel::String8 valueToStrep(" + text<E>() + " const& value);  // the same in single quotes");
  b.add("std::ostream& operator<<(std::ostream& out, " + text<E>() + " const& value);");
  b.add(text<E>() + " sequenceToValue(Zel::String8::IteratorConst& it, Zel::String8::IteratorConst const& end, " +
        text<E>() + "*);");
  // Holds the words "held in 4 bytes" above to the enumeration. The comparison is exact, so an
  // unsigned type of the same size would not pass.
  static_assert(std::is_same_v<std::underlying_type_t<E>, std::int32_t>);
  // The three pointers are never called. Giving each a value makes the compiler find an overload
  // of exactly that type for E, which is what checks the printed lines for stringValue,
  // valueToStrep and sequenceToValue.
  [[maybe_unused]] Zel::String8 (*s)(E) = &stringValue;
  [[maybe_unused]] Zel::String8 (*v)(E const&) = &valueToStrep;
  // The iterator parameters are the same for every enumeration, and overloads cannot differ by
  // return type alone, so the last parameter of type E* is what tells them apart.
  [[maybe_unused]] E (*q)(Zel::String8::IteratorConst&, Zel::String8::IteratorConst const&, E*) = &sequenceToValue;
  // Sent to the page at once, so this paragraph stands above the block of declarations, which is
  // written only when b goes out of scope at the end.
  line(std::string("The instance functions refuse a number or name of no enumerator with the range error ") +
       rangeWords + ". A setter takes any number. " + errorsOf("`XInstance`"));
  line();
}

// Turns one table row into one element of a braced list. The trailing comma after the last element
// is allowed there, so the table needs no special last row.
#define FERROW_ENUMERATOR_ROW(name, value) Enumerator{#name, value},

// The calls give the order of the sections, which the contents list in main() repeats: first the
// three identifiers, then the four enumerations.
void values() {
  line("## Value types");
  line();
  line(
      "Plain values without virtual operations. The three identifiers are one unsigned byte each; the four "
      "enumerations print as their enumerator's name, or a number of no enumerator as the type's name with the "
      "number in parentheses (`SmbusDelay(7)`).");
  line();
  // Of the three identifiers, only this one passes a range remark; the other two pass an empty
  // string and print the constructor line without one.
  identifier<SmbusId>("The number under which a master drives a bus (0 to 0x7f); the key of an isolator's buses.",
                      "  // above 0x7f: the range error");
  identifier<SmbusDeviceId>("The identifier of a device on its bus.", "");
  identifier<MuxBusId>("The number of an upstream bus of a multiplexer.", "");
  {
    // The instance functions and the descriptor carry the enumeration's name in their own, which a
    // template cannot put together, so they are checked here and not in enumeration(). The two
    // pointer types select the overload by number and the one by name. The braces let each
    // enumeration use the same three local names.
    [[maybe_unused]] SmbusDelay (*byNumber)(unsigned) = &SmbusDelayInstance;
    [[maybe_unused]] SmbusDelay (*byName)(Zel::String8) = &SmbusDelayInstance;
    [[maybe_unused]] Zel::ZelType* (*type)() = &_fwkType_SmbusDelay;
    // The table expands into the list of enumerators. The array behind an initializer_list lives
    // until the end of this call, so enumeration() may read it but must not keep it.
    enumeration<SmbusDelay>("SmbusDelay", "ValueTypes.h", {FERROW_SMBUS_DELAY_ENUMERATORS(FERROW_ENUMERATOR_ROW)},
                            "SmbusDelay SmbusDelayInstance", "_fwkType_SmbusDelay", "\"SmbusDelay\"");
  }
  {
    [[maybe_unused]] SmbusTimeout (*byNumber)(unsigned) = &SmbusTimeoutInstance;
    [[maybe_unused]] SmbusTimeout (*byName)(Zel::String8) = &SmbusTimeoutInstance;
    [[maybe_unused]] Zel::ZelType* (*type)() = &_fwkType_SmbusTimeout;
    enumeration<SmbusTimeout>("SmbusTimeout", "ValueTypes.h", {FERROW_SMBUS_TIMEOUT_ENUMERATORS(FERROW_ENUMERATOR_ROW)},
                              "SmbusTimeout SmbusTimeoutInstance", "_fwkType_SmbusTimeout", "\"SmbusTimeout\"");
  }
  {
    [[maybe_unused]] SmbusAddrSize (*byNumber)(unsigned) = &SmbusAddrSizeInstance;
    [[maybe_unused]] SmbusAddrSize (*byName)(Zel::String8) = &SmbusAddrSizeInstance;
    [[maybe_unused]] Zel::ZelType* (*type)() = &_fwkType_SmbusAddrSize;
    enumeration<SmbusAddrSize>("SmbusAddrSize", "ValueTypes.h",
                               {FERROW_SMBUS_ADDR_SIZE_ENUMERATORS(FERROW_ENUMERATOR_ROW)},
                               "SmbusAddrSize SmbusAddrSizeInstance", "_fwkType_SmbusAddrSize", "\"SmbusAddrSize\"");
  }
  {
    // These are static members of SmbusAccel, so plain function pointers fit them just as they fit
    // the free functions of the other three enumerations.
    [[maybe_unused]] SmbusAccel::Version (*byNumber)(unsigned) = &SmbusAccel::VersionInstance;
    [[maybe_unused]] SmbusAccel::Version (*byName)(Zel::String8) = &SmbusAccel::VersionInstance;
    [[maybe_unused]] Zel::ZelType* (*type)() = &SmbusAccel::_fwkType_Version;
    enumeration<SmbusAccel::Version>(
        "SmbusAccel::Version", "SmbusAccel.h", {FERROW_SMBUS_ACCEL_VERSION_ENUMERATORS(FERROW_ENUMERATOR_ROW)},
        "static SmbusAccel::Version SmbusAccel::VersionInstance", "static SmbusAccel::_fwkType_Version",
        "\"SmbusAccel::Version\" (by number) and \"Version\" (by name)");
  }
}

// ---------------------------------------------------------------------------
// The functions of the model.

void functions() {
  // One block takes all the functions, and the comment lines added before them name the header
  // each comes from. It is written when this function returns, as the last part of the page.
  line("## Functions");
  line();
  Block b;
  b.add("// Ferrow/FindBusMaster.h: the accelerator block that drives `bus`, directly or through multiplexers,");
  b.add("// isolators and connections; false when there is none of this process's cell.");
  // The bus is taken by value, and the alias Smbus::PtrConst prints as the type behind it, so the
  // last parameter reads "Zel::Ptr<Smbus const> bus". The first three are plain pointers and print
  // as such, for example "OlvaneAccelId* accelId".
  FERROW_DOC_FUNCTION(b, "", bool, &findBusMaster, "findBusMaster", (OlvaneAccelId*, accelId), (SmbusId*, smbusId),
                      (OlvaneAgentId*, agentId), (Smbus::PtrConst, bus));
  b.add("// Ferrow/Introspection.h: the root factories, and the description of the types (made when the");
  b.add("// library loads; calling it again does nothing).");
  FERROW_DOC_FUNCTION(b, "", Zel::Ptr<SmbusTopology>, &smbusTopologyFactory, "smbusTopologyFactory", (Zel::Name, name));
  FERROW_DOC_FUNCTION(b, "", Zel::Ptr<SmbusEngine>, &smbusEngineFactory, "smbusEngineFactory", (Zel::Name, name));
  // No pairs follow, so the check is against a function without parameters and the printed list is
  // empty: "void registerIntrospection();".
  FERROW_DOC_FUNCTION(b, "", void, &registerIntrospection, "registerIntrospection");
}

}  // namespace

int main(int argc, char** argv) {
  line("# Ferrow API reference");
  line();
  line(
      "<!-- Written by tools/api-reference.cpp from the types' tables; `cmake --build build --target api-reference` "
      "writes it again, and a test fails when it is not current. -->");
  line();
  // The count in the text is written by hand: ten entity types from entities() and seven value
  // types from values(). Adding a type to either changes it.
  line(
      "Every public member of the model's seventeen types, with its signature as the headers declare it "
      "(all in `namespace Hardware`), grouped as each type's attribute table groups them, with the attribute "
      "numbers. Keys and values are taken by value, entity pointers (`Zel::Ptr`) by `const&`. What each kind "
      "of operation refuses, and with which message, is in the [user's guide's error table](guide.md#errors); "
      "how the operations behave is in the [user's guide](guide.md).");
  line();
  // The link targets are written by hand as well and must match the headings in lower case with
  // punctuation dropped, so SmbusAccel::Version is reached as smbusaccelversion.
  line(
      "Contents: [entity types](#entity-types) ([SmbusTopology](#smbustopology), "
      "[SmbusTopologyNode](#smbustopologynode), [Smbus](#smbus), [SmbusDevice](#smbusdevice), "
      "[SmbusMaster](#smbusmaster), [SmbusMux](#smbusmux), [SmbusIsolator](#smbusisolator), "
      "[SmbusAccelBlock](#smbusaccelblock), [SmbusEngine](#smbusengine), [SmbusAccel](#smbusaccel)), "
      "[value types](#value-types) ([SmbusId](#smbusid), [SmbusDeviceId](#smbusdeviceid), [MuxBusId](#muxbusid), "
      "[SmbusDelay](#smbusdelay), [SmbusTimeout](#smbustimeout), [SmbusAddrSize](#smbusaddrsize), "
      "[SmbusAccel::Version](#smbusaccelversion)), [functions](#functions).");
  line();
  // All three append to the shared page, so the order of the calls is the order of the chapters.
  entities();
  values();
  functions();

  // The whole page is built in memory before any output is opened. From here on the local variable
  // hides the function template text in this function.
  std::string const text = page.str();
  // Only the first argument is used; without one the page goes to standard output.
  if (argc > 1) {
    // Binary mode keeps each line end a single newline on every platform, so the file has the same
    // bytes wherever it is generated and can be compared with the stored one. An existing file is
    // replaced, not appended to.
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    // If the file could not be opened, the stream is already in a failed state, the insertion
    // writes nothing and the exit status is 1, which lets a build step notice it.
    return out ? 0 : 1;
  }
  std::cout << text;
  return std::cout ? 0 : 1;
}
