#include "editor/tests/editor_fixture.h"
