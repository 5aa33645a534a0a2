// Stand-in of the SCPI parser until the parser core is connected: the one
// context and its entry points, answering *IDN? and the base frequency of a
// channel so that the transport and the command thread can be exercised.
#pragma once

struct scpi_t {
    void* parent;  // the dispatcher's holder (scpi_comm)
};
extern scpi_t scpi_context;

void SCPI_Init(scpi_t* context);
int SCPI_Input(scpi_t* context, const char* data, int len);
