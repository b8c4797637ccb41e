// The start values of the effect parameters, set in this order by the main
// window's creation handler (and by anything else that runs the effects as
// the player does).
#pragma once

void SetEffectStartValues();
