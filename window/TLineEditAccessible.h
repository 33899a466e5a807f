// SPDX-License-Identifier: MIT
#pragma once

// Has screen readers hear every text box of the program whole. Qt's accessible text box answers
// each text attribute run as empty (from the offset to itself); Orca joins the runs it is given
// and reads the text up to the start of the last one, so a value is heard without its last
// character ("808" for 8080), and a one-character value as nothing. The text boxes answer
// instead one run over the whole text, which holds no attributes; all else they answer as Qt's
// do. Once for the program, before its first text box is made; calling it again does nothing.
void InstallLineEditAccessible();
