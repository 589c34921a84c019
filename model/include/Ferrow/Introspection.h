// What the model gives the framework's introspection: the description of its
// types, and the factories of its two roots.
#pragma once

#include "Ferrow/SmbusEngine.h"
#include "Ferrow/SmbusTopology.h"

namespace Hardware {

// Describes every type of the model to the framework's introspection
// reactor, once per process, when the reactor is ready; until then every
// call asks the reactor again.
void registerIntrospection();

// A new root, named `name`, held only by the returned pointer.
Zel::Ptr<SmbusTopology> smbusTopologyFactory(Zel::Name name);
Zel::Ptr<SmbusEngine> smbusEngineFactory(Zel::Name name);

}  // namespace Hardware
