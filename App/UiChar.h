// UI text character: one UTF-32 code per character.
#pragma once

typedef char32_t UI_CHAR;
