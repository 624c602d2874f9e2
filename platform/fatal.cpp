#include "platform/fatal.h"

namespace nm {

const char* fatal_kind_name(FatalKind kind) {
    switch (kind) {
        case FatalKind::TypeMismatch:
            return "Typen unverträglich";
        case FatalKind::Overflow:
            return "Überlauf";
        case FatalKind::FloatingPoint:
            return "Gleitkommafehler";
        case FatalKind::Toolkit:
            return "Fehler der Fensteroberfläche";
    }
    return "Unbekannter Fehler";
}

std::string fatal_message_text(const FatalError& error) {
    std::string text = "Laufzeitfehler: ";
    text += fatal_kind_name(error.kind());
    if (!error.detail().empty()) {
        text += "\n\n";
        text += error.detail();
    }
    text += "\n\nDas Programm wird beendet.";
    return text;
}

}  // namespace nm
