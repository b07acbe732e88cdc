// Defines the named direct and buffered readers of a record, enum or list
// type: read_{name}_json over the document reader and read_{name}_content over
// a buffered value. Each is the engine's typed reading of the type's descriptor.
// Only for .cpp files; headers declare the readers by name.
#pragma once

#include "support/json/read.h"

#define TAVU_DEFINE_READERS(Type, name)                                                              \
  ::tavu::json::Result<Type> read_##name##_json(::tavu::json::Reader& r) {                           \
    return ::tavu::json::read_json<Type>(r);                                                         \
  }                                                                                                  \
  ::tavu::json::Result<Type> read_##name##_content(const ::tavu::json::Value& v) {                   \
    return ::tavu::json::read_content<Type>(v);                                                      \
  }
