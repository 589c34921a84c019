// Hardware::canonicalDump: the whole state of a topology or an engine as one
// text, the same for two models that hold the same state, however they were
// built. Every attribute of every entity is read through the types' attribute
// descriptions (X::ZelAttributes), so the dump follows the attribute tables;
// an entity is named by its full name, and the entries of a collection are
// sorted by the text of their keys (a hash map's order depends on its keys'
// hashes, and those of entity keys on addresses).
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Cell/CellId.h"
#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"

namespace Hardware::dump {

inline std::string text(Zel::String8 const& s) { return s.string(); }
inline std::string text(Zel::Name const& n) { return std::string(n.text()); }
inline std::string text(bool b) { return b ? "true" : "false"; }
inline std::string text(unsigned char v) { return std::to_string(v); }
inline std::string text(unsigned int v) { return std::to_string(v); }
inline std::string text(Zel::U2 const& v) { return std::to_string(unsigned(v.value())); }
inline std::string text(Zel::Entity const* e) { return e ? text(e->fullName()) : "null"; }
template <class T>
std::string text(Zel::Ptr<T> const& p) {
  return text(static_cast<Zel::Entity const*>(p.ptr()));
}
template <class T>
requires requires(T const& v) { valueToStrep(v); }
std::string text(T const& v) { return text(valueToStrep(v)); }

// One line per attribute and entry, indented by depth; the entities an
// entity owns follow its own lines.
class Writer {
 public:
  std::string const& result() const noexcept { return out_; }

  template <class X>
  void entity(X const& e, int depth) {
    line(depth, std::string(kindOf<X>()) + ' ' + text(e.name()));
    line(depth + 1, "isNondestructing " + text(e.isNondestructing()));
    if constexpr (std::is_base_of_v<SmbusMaster, X> && !std::is_same_v<SmbusMaster, X>)
      attributes<SmbusMaster>(e, depth + 1);
    attributes<X>(e, depth + 1);
  }

  void entity(Partix::ConnectionEndpoint const& e, int depth) {
    line(depth, "endpoint " + std::to_string(e.id()) + " to " + text(e.otherEndConnectedTo()));
  }

 private:
  template <class X>
  static constexpr char const* kindOf() {
    if constexpr (std::is_same_v<X, SmbusTopology>)
      return "topology";
    else if constexpr (std::is_same_v<X, SmbusTopologyNode>)
      return "node";
    else if constexpr (std::is_same_v<X, Smbus>)
      return "bus";
    else if constexpr (std::is_same_v<X, SmbusDevice>)
      return "device";
    else if constexpr (std::is_same_v<X, SmbusMux>)
      return "mux";
    else if constexpr (std::is_same_v<X, SmbusIsolator>)
      return "isolator";
    else if constexpr (std::is_same_v<X, SmbusAccelBlock>)
      return "block";
    else if constexpr (std::is_same_v<X, SmbusEngine>)
      return "engine";
    else if constexpr (std::is_same_v<X, SmbusAccel>)
      return "accel";
    else
      return "master";
  }

  template <class S, class X>
  void attributes(X const& e, int depth) {
    forEachAttribute(typename S::ZelAttributes{}, [&]<class D>() {
      std::string const name = D::attributeName;
      if constexpr (D::kind == AttributeKind::valueCollection) {
        std::vector<std::string> entries;
        for (auto it = typename std::remove_cvref_t<decltype(e.*D::field())>::IteratorConst(&(e.*D::field())); it; ++it)
          entries.push_back(name + ' ' + text(it->fwkKey()) + " = " + text(it->fwkValue()));
        sortedLines(std::move(entries), depth);
      } else if constexpr (D::kind == AttributeKind::childCollection) {
        std::vector<std::pair<std::string, typename D::Value const*>> members;
        for (auto it = typename std::remove_cvref_t<decltype(e.*D::field())>::IteratorConst(&(e.*D::field())); it; ++it)
          members.emplace_back(text(it->fwkKey()), it.ptr());
        std::ranges::sort(members, {}, [](auto const& m) { return m.first; });
        for (auto const& [key, member] : members) {
          line(depth, name + ' ' + key);
          entity(*member, depth + 1);
        }
      } else {
        line(depth, name + ' ' + text((e.*D::get())()));
      }
    });
  }

  void sortedLines(std::vector<std::string> lines, int depth) {
    std::ranges::sort(lines);
    for (auto const& l : lines) line(depth, l);
  }
  void line(int depth, std::string const& l) {
    out_.append(2 * depth, ' ');
    out_ += l;
    out_ += '\n';
  }

  std::string out_;
};

}  // namespace Hardware::dump

namespace Hardware {

template <class Root>
std::string canonicalDump(Root const& root) {
  dump::Writer writer;
  writer.entity(root, 0);
  return writer.result();
}

}  // namespace Hardware
