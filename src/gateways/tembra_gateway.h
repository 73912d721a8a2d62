/*
 * What a gateway sees of its host. The gateway of a function is one
 * template over the call of a bridge, whose members both bridges have:
 * compiled against the MEX bridge (tembra.h) it makes a MEX module, and
 * with TEMBRA_NATIVE_OCTAVE defined, against the native bridge
 * (tembra_oct.h), an .oct module. TEMBRA_GATEWAY(NAME) then defines the
 * module's entry point, which runs the template NAME on the call.
 */
#ifndef TEMBRA_GATEWAY_H
#define TEMBRA_GATEWAY_H

#if defined(TEMBRA_NATIVE_OCTAVE)

#include "tembra_oct.h"
/* TEMBRA_HELP, the doc string that `help NAME` shows, which the build makes
 * from the help block of inst/NAME.m in an include folder of the module's
 * own. */
#include "tembra_help.h"

#define TEMBRA_GATEWAY(name)                            \
    DEFUN_DLD(name, args, nargout, TEMBRA_HELP)         \
    {                                                   \
        tembra_oct_call call(#name, args, nargout);     \
        name(call);                                     \
        return call.results();                          \
    }

#else

#include "tembra.h"

#define TEMBRA_GATEWAY(name)                                                           \
    void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])      \
    {                                                                                  \
        tembra_mex_call call(#name, nlhs, plhs, nrhs, prhs);                           \
        name(call);                                                                    \
    }

#endif

#endif
