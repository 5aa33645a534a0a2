// Test fixture: the SCPI parser on a freshly powered board, driven in
// process. Scpi(text) runs one SCPI_Input call and returns what the commands
// wrote; errors reach the SYSTem:ERRor? stack as on the instrument.
#pragma once

#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiParser.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "SimFixture.h"

#include <string>
#include <vector>

template <class Board>
class ScpiFixtureOn : public Board {
protected:
    void SetUp() override
    {
        Board::SetUp();
        Output().clear();
        scpi_context.interface = &kCapture;
        scpi_context.parent = &holder_.comm;  // the dispatcher, as scpiInit sets it
    }
    void TearDown() override
    {
        scpi_context.interface = &scpi_interface;
        scpi_context.parent = nullptr;
        Board::TearDown();
    }

    static std::string& Output()
    {
        static std::string out;
        return out;
    }
    // One call of the parser with the text; returns what it wrote.
    std::string Scpi(const std::string& text, int* result = nullptr)
    {
        Output().clear();
        const int r = SCPI_Input(&scpi_context, text.data(), static_cast<int>(text.size()));
        if (result)
            *result = r;
        return Output();
    }
    // The error stack, newest first (without popping it).
    static std::vector<int> Errors()
    {
        std::vector<int> out;
        for (int i = gSCPI_ErrIndex - 1; i >= 0; --i)
            out.push_back(gSCPI_Err[i]);
        return out;
    }

private:
    scpi_thread holder_;
    static size_t Capture(scpi_t*, const char* data, size_t len)
    {
        Output().append(data, len);
        return len;
    }
    static constexpr scpi_interface_t kCapture = {SCPI_Error, Capture, SCPI_Control, SCPI_Flush, SCPI_Reset};
};

using ScpiFixture = ScpiFixtureOn<SimFixture>;
