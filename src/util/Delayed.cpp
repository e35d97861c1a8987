#include "util/Delayed.hpp"

namespace quorlani {

Routine Delayed::ActionBase::Function_c(std::shared_ptr<ActionBase> self, Utility* /*runner*/) {
  if (self->delay_ > 0) co_await WaitForSeconds{self->delay_};
  if (self->HasFunction()) self->Call();
  self->cr = 0;
}

void Delayed::ActionBase::Invoke() {
  Utility* runner = Utility::instance();
  const CoroutineId id = runner->StartCoroutine(Function_c(shared_from_this(), runner));
  // A sequence that already ended (no delay) has cleared cr itself.
  if (id) cr = id;
}

void Delayed::ActionBase::CancelAction() {
  if (cr) Utility::instance()->StopCoroutine(cr);
  cr = 0;
  ClearFunction();
}

}  // namespace quorlani
