// The outcome of a generic operation as one line of text, so that a table of
// cases compares each operation with what it should give: "-> 5" (a result,
// by its text), "-> 5 const", "-> none" (an empty result), or the error, by
// kind and word: "const: attempting to modify a const instance",
// "badIndex: value", "type: SmbusId", "unknownAttr: Version", "unknownArg:
// device", "notSupported: value 129 false", "conversion: cannot convert x to
// bool", "range: SmbusId::value > 0x7f not allowed".
#pragma once

#include <string>

#include "Zel/GenericIf.h"
#include "Zel/Strep.h"

namespace ferrow_test {

inline std::string resultLine(Zel::Ptr<Zel::GenericIf const> const& result) {
  if (!result) return "-> none";
  return "-> " + std::string(result->strRep()) + (result->isConst() ? " const" : "");
}

template <class Call>
std::string outcomeOf(Call&& call) {
  try {
    return resultLine(call());
  } catch (Zel::ConstException const& e) {
    return std::string("const: ") + e.what();
  } catch (Zel::BadIndexAttrException const& e) {
    return std::string("badIndex: ") + e.what();
  } catch (Zel::GenericIfTypeException const& e) {
    return std::string("type: ") + e.what();
  } catch (Zel::UnknownAttrException const& e) {
    return std::string("unknownAttr: ") + e.what();
  } catch (Zel::UnknownArgException const& e) {
    return std::string("unknownArg: ") + e.what();
  } catch (Zel::OpNotSupportedException const& e) {
    return std::string("notSupported: ") + e.what() + " " + std::to_string(e.op()) + (e.flag() ? " true" : " false");
  } catch (Zel::ConversionException const& e) {
    return std::string("conversion: ") + e.what();
  } catch (Zel::RangeException const& e) {
    return std::string("range: ") + e.what();
  }
}

}  // namespace ferrow_test
