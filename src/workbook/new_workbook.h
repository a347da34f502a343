// New workbooks, as the legacy conversion builds them: one empty "Sheet1" and
// the fixed parts, then sheets added and cells set to texts.
#pragma once
