/*
 * Creates the shared state on first call and never deletes it.
 */
#include "audio/desktop/ui/ui_state.h"

namespace tessel::ui {

UiState& uiState() {
    static UiState* state = new UiState;
    return *state;
}

}  // namespace tessel::ui
