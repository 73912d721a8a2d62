/* The host floor of the benchmark.
 *   x = host_floor(class_name, dims)  creates a zeroed array of that class and
 *                                     size and returns it: the host's cost of
 *                                     handing an array of that size back;
 *   host_floor(x)                     takes an array and returns nothing: the
 *                                     host's cost of handing one in. */
#include <mex.h>
#include <string.h>

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    if (nrhs < 2)
        return;
    static const struct {
        const char *name;
        mxClassID id;
    } classes[] = {{"double", mxDOUBLE_CLASS}, {"single", mxSINGLE_CLASS}, {"int16", mxINT16_CLASS},
                   {"int32", mxINT32_CLASS},   {"uint8", mxUINT8_CLASS}};
    char name[16];
    mxGetString(prhs[0], name, sizeof name);
    mxClassID id = mxDOUBLE_CLASS;
    for (const auto &c : classes) {
        if (strcmp(c.name, name) == 0)
            id = c.id;
    }
    size_t ndims = mxGetNumberOfElements(prhs[1]);
    const double *values = mxGetPr(prhs[1]);
    mwSize dims[9];
    for (size_t k = 0; k < ndims && k < 9; k++)
        dims[k] = (mwSize)values[k];
    plhs[0] = mxCreateNumericArray((mwSize)ndims, dims, id, mxREAL);
}
