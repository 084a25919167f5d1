#pragma once

#include <memory>
#include <utility>

namespace vantorell {

// A model object that a view owns for its whole life: made once with the
// view and destroyed with it, whatever the view's inputs do. The model
// announces its own changes; the holder never does.
template <typename Model> class ModelHolder {
public:
  template <typename... Args>
  explicit ModelHolder(Args &&...args) : m_value(std::make_unique<Model>(std::forward<Args>(args)...)) {}

  Model &value() const { return *m_value; }
  Model *operator->() const { return m_value.get(); }

private:
  std::unique_ptr<Model> m_value;
};

} // namespace vantorell
