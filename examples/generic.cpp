// The generic interface, as a tool that knows no model type would use it:
// builds a topology by attribute names, sets a value from its text form,
// walks a collection and reads the errors (the README shows it whole).
#include <initializer_list>
#include <iostream>

#include "Cell/CellId.h"
#include "Zel/Exception.h"
#include "Zel/GenericIfList.h"
#include "Zel/ZelType.h"

using Zel::GenericIf;
using Zel::Ptr;
using Op = Zel::AttributeOp;

// attributeOp by the attribute's name: its number comes from the descriptors.
Ptr<GenericIf> op(Ptr<GenericIf> const& g, char const* name, Op::OpId code, Ptr<GenericIf const> const& key = {},
                  Ptr<GenericIf> const& value = {}) {
  return g->attributeOp(Op(g->attributeId(name), code), key, value);
}
// A value of the attribute `name` from its text, read by the attribute's type.
Ptr<GenericIf> text(Ptr<GenericIf> const& g, char const* name, char const* text) {
  return g->typeOfValue()->attr(Zel::Name(name))->type()->genericIfFromStrep(text, false);
}
template <class T>
Ptr<GenericIf> value(T const& v) {
  return T::_fwkType()->genericIf(&v, false);
}
Ptr<GenericIf> list(std::initializer_list<Ptr<GenericIf>> items) {
  Ptr<GenericIf::List_> made = GenericIf::List_::List_Is();
  for (Ptr<GenericIf> const& item : items) made->itemEnq(item);
  return made;
}

int main() {
  // Build: a root from its descriptor, then members by inserts of argument
  // lists (the key first, then the other constructor arguments).
  Zel::ZelType const* topologyType = Zel::ZelType::typeNode("Hardware::SmbusTopology");
  Ptr<GenericIf> board = topologyType->genericIf(list({value(Zel::Name("board"))}).ptr(), false);
  Ptr<GenericIf> node = op(board, "node", Op::write, {}, list({value(Zel::Name("host")), value(Cell::CellId(1))}));
  Ptr<GenericIf> bus = op(node, "smbus", Op::write, {}, list({value(Zel::Name("smb0"))}));
  Ptr<GenericIf> deviceId = Zel::ZelType::typeNode("Hardware::SmbusDeviceId")->genericIfFromStrep("72", false);
  Ptr<GenericIf> device = op(bus, "device", Op::write, {}, list({value(Zel::Name("temp0")), deviceId}));
  op(bus, "device", Op::write, {}, list({value(Zel::Name("temp1")), deviceId}));

  // Change a setting, read it back, count and walk the bus's devices.
  op(device, "readDelay", Op::write, {}, text(device, "readDelay", "delay1ms"));
  std::cout << device->strRep() << " readDelay " << op(device, "readDelay", Op::read)->strRep() << '\n';
  std::cout << "devices " << op(bus, "device", Op::count)->strRep() << '\n';
  GenericIf::AttributeIteratorConst const it = bus->attributeIterator(bus->attributeId("device"));
  for (; bus->attributeIterator_nonNull(it); bus->attributeIterator_iterInc(it))
    std::cout << "  " << bus->attributeIterator_iterKey(it)->strRep() << " -> "
              << bus->attributeIterator_iterObj(it)->strRep() << '\n';

  // An insert names what is missing from its list; asking again for a
  // device of that name under another id is refused.
  Ptr<GenericIf> otherId = Zel::ZelType::typeNode("Hardware::SmbusDeviceId")->genericIfFromStrep("73", false);
  for (Ptr<GenericIf> const& args : {list({value(Zel::Name("temp2"))}), list({value(Zel::Name("temp0")), otherId})}) {
    try {
      op(bus, "device", Op::write, {}, args);
    } catch (Zel::Exception const& error) {
      std::cout << "refused: " << error.what() << '\n';
    }
  }
  std::cout << "removed " << op(bus, "device", Op::remove, value(Zel::Name("temp1")))->strRep() << '\n';
}
