#pragma once
// PLACEHOLDER: the settings registry (to be written by the settings work).
namespace orvex::ui {
class Settings {};
}  // namespace orvex::ui
