#pragma once

#include <platform/PlatformExport.h>

namespace platform PLATFORM_EXPORT {

// A table deletes the header and footer views its delegate gave it when it reloads, unless a
// view carries this property (true): the delegate keeps that one (built once, holding state
// such as a search field's text and focus) and hands it out again; the table only takes it off.
inline constexpr char kDelegateKeepsSectionView[] = "platformDelegateKeepsSectionView";

} // namespace platform
