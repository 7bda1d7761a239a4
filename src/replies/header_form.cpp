// Scaffolding while the form is built: the fields are taken as the composition set them.
#include "replies/header_form.h"

namespace talvo::replies {

FormExit HeaderForm(import::ImportContext&, HeaderFields&, const HeaderFormInputs&) {
  return FormExit::Accepted;
}

PickedConference ConferencePicker(import::ImportContext&, std::string_view,
                                  const std::function<void(int)>&) {
  return {};
}

}  // namespace talvo::replies
