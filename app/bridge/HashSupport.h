#pragma once

#include <optional>

#include <QHashFunctions>

namespace vantorell {

// Hashing of records field by field, optional fields included (an absent
// value hashes differently from every present one).
template <class T> size_t hashField(size_t seed, const T &value) { return qHashMulti(seed, value); }

template <class T> size_t hashField(size_t seed, const std::optional<T> &value) {
  return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

template <class... T> size_t hashFields(size_t seed, const T &...fields) {
  ((seed = hashField(seed, fields)), ...);
  return seed;
}

} // namespace vantorell
