#pragma once

// The one check every value editor makes before a typed value is stored: each value of the
// text (values are separated by backslashes, except in the text VRs that hold one) has the form,
// the length and the range its VR allows. A value that does not fit is refused with the
// reason, never stored malformed, cut or wrapped.

#include <QString>

#include <optional>
#include <string>

// The reason the text does not fit the VR, in words for the user; nothing when it fits. VRs
// with their own check (DA, TM, AS, AT) and binary VRs without a text form pass.
std::optional<std::string> VRValueProblem(const std::string& vr, const QString& text);

// The days of the month (1-12) of the year, leap years counted.
int DaysOfMonth(int year, int month);
