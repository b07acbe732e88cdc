#pragma once
// What the account screens say: upper-case banners for account-service
// errors, sentences and error views for the sign-in form's outcomes, and the
// Enter/A hint of the form's button row.

#include <optional>
#include <string>

#include "client/account/account_api.h"
#include "client/account_ui/sign_in_actions.h"
#include "client/account_ui/sign_in_form.h"

namespace tavu::account_ui {

std::string account_error_text(const account::AccountApiError& error);

// Applies an action's result to the form and the window's status line;
// answers the account only for a sign-in, when the window leaves the form.
std::optional<SignedInAccount> sign_in_result_text(SignInForm& form, std::string& footer_text,
                                                   SignInActionResult result);

// A view pointing at one field: its kind is the field's number.
FormErrorView new_action_result_entry(SignInField field, std::string message, bool mark);

std::string form_button_row(const SignInForm& form);

}  // namespace tavu::account_ui
