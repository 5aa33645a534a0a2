// Stand-in of the SCPI parser (see ScpiParserStandIn.h).
#include "Communication/SCPI/ScpiParserStandIn.h"

#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Hardware/OutputLevel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

// Answers messages by direct text comparison, with no command table behind it. SCPI_Input cuts the
// text at its first CR or LF, drops leading blanks and compares the rest, ignoring case, with two
// fixed headers. Query replies go straight to the response buffer and give 1, a frequency setting
// gives setRemoteMessage's own result, and a header that fits neither gives -1.
scpi_t scpi_context;

void SCPI_Init(scpi_t* context) { context->parent = nullptr; }

static void Reply(const std::string& s) { scpi_msg_reponse_write(s.data(), s.size()); }

int SCPI_Input(scpi_t* context, const char* data, int len)
{
    std::string text(data, static_cast<size_t>(len));
    const size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos)
        return 0;  // no line end: nothing to execute
    text.resize(end);
    // For a line of blanks only, find_first_not_of gives npos and erase empties the text, so
    // neither header matches.
    text.erase(0, text.find_first_not_of(" \t"));
    if (strcasecmp(text.c_str(), "*IDN?") == 0) {
        Reply(std::string("KESTA Technologies,") + SysInfo.Model + "," + GetSerialNumber() + "," +
              (SysInfo.Software[0] ? SysInfo.Software + 1 : "") + "\r\n");
        return 1;
    }
    const char* prefix = "CHANnel1:BASe:FREQuency";
    const size_t n = std::strlen(prefix);
    if (text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0) {
        if (text.size() > n && text[n] == '?') {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%-13.6e\r\n", GetChFrequency(CH1));
            Reply(buf);
            return 1;
        }
        // strtod skips the blanks after the header, so a header followed by " 1e3" sends 1000.
        return setRemoteMessage(context, 0, eRM_Freq, std::strtod(text.c_str() + n, nullptr));
    }
    return -1;
}
