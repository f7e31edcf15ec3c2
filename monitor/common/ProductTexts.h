#pragma once
// The product's own texts that several windows show: the main window's caption, which also
// names the creator of every printout, and the manual that F1 opens.

namespace lw {

inline constexpr char kMainCaption[] = "Ostrel Levelwatch";
inline constexpr char kManualFile[] = "470-471 Levelwatch Software_v2.02.1.pdf";

} // namespace lw
