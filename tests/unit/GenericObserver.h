// A generic observer that records what a generic interface tells it, one
// line per call, into a log that a test compares as a whole sequence:
// "onAttribute(263)", "onAttribute(260, \"d1\" const)" (the key's text and
// constness), "actsm", "redispatch", "framework(-1)" (the framework's
// handleNotification with its pending number). An observer made with a tag
// writes "tag:" before each line. A test may give it an action to run on
// each onAttribute (to throw, or to drop an interface).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Zel/GenericIf.h"

namespace ferrow_test {

class GenericObserver final : public Zel::GenericIf::Observer {
 public:
  using Log = std::vector<std::string>;

  static Zel::Ptr<GenericObserver> GenericObserverIs(Log& log, std::string tag = {}) {
    return Zel::newPtr<GenericObserver>(log, std::move(tag));
  }
  GenericObserver(Log& log, std::string tag) : log_(log), tag_(tag.empty() ? tag : tag + ":") {}

  void onAttributeDo(std::function<void()> action) { action_ = std::move(action); }

  void onAttribute(Zel::GenericIf&, Zel::AttributeId attribute, Zel::Ptr<Zel::GenericIf const> const& key) override {
    std::string line = "onAttribute(" + std::to_string(attribute);
    if (key) line += ", " + std::string(key->strRep()) + (key->isConst() ? " const" : "");
    write(line + ")");
    if (action_) action_();
  }
  void onActsm(Zel::GenericIf&) override { write("actsm"); }
  void onRedispatch(Zel::GenericIf&) override { write("redispatch"); }
  void onHandleNotification(Zel::GenericIf&, Zel::AttributeId pending) override {
    write("framework(" + std::to_string(pending) + ")");
  }

 private:
  void write(std::string const& line) { log_.push_back(tag_ + line); }

  Log& log_;
  std::string tag_;
  std::function<void()> action_;
};

}  // namespace ferrow_test
