// Resolving a page's relative path inside the resource directory.
#pragma once

#include <QString>

namespace host {

// Joins path onto base component by component so that the result always lies inside base:
// ".." becomes "_up_", a root becomes "_root_", "." is skipped, a drive prefix ("C:") is dropped.
QString resolveInside(const QString& base, const QString& path);

}  // namespace host
