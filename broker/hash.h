// Scrambling of sign-on codes and option names for the server.
#pragma once

#include <QString>

// Two random distinct rows a, b of the cipher table: chr(32+a), the text
// translated from row a to row b, chr(32+b). The table is the shared one,
// or the file named by the machine setting "CipherTable" of the broker key.
// Throws EBrokerError when that table cannot be read.
QString Scramble(const QString &text);
