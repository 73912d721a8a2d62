/*
 * Declarations of the MEX and C Matrix API as MATLAB documents them for
 * modules built with -compatibleArrayDims: 32-bit sizes and the _700 entry
 * points. Written for checking that the sources build for MATLAB; only what
 * this project calls is declared.
 */
#ifndef TEMBRA_CHECK_MEX_H
#define TEMBRA_CHECK_MEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
/* Signed 32-bit, so an extent or index beyond 2147483647 does not fit and a size_t has to be
   checked before it is narrowed to this type. */
typedef int mwSize;
typedef int mwIndex;
/* Two bytes a character, so char data cannot be handed over as a plain C string. */
typedef uint16_t mxChar;
typedef bool mxLogical;

/* The values follow from the order, counting up from 0: mxDOUBLE_CLASS is 6 and mxFUNCTION_CLASS
   16. An entry inserted or moved would shift the ones after it. */
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL, mxCOMPLEX } mxComplexity;

/* Entry points whose sizes are 32-bit in the compatibility mode. */
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700
/* The sources write the plain name and the preprocessor puts in the suffixed one. A new entry
   point of this kind needs both the macro and a declaration under its suffixed name. */
#define mxGetDimensions mxGetDimensions_700
#define mxGetString mxGetString_700
#define mxGetField mxGetField_700
#define mxCreateNumericArray mxCreateNumericArray_700
#define mxCreateStructMatrix mxCreateStructMatrix_700
#define mxSetFieldByNumber mxSetFieldByNumber_700
#define mxSetDimensions mxSetDimensions_700
#define mxGetJc mxGetJc_700
#define mxCreateCellMatrix mxCreateCellMatrix_700
#define mxSetCell mxSetCell_700
#define mxGetCell mxGetCell_700
#define mxCreateCharMatrixFromStrings mxCreateCharMatrixFromStrings_700
#define mxCreateLogicalArray mxCreateLogicalArray_700
#define mxCreateCharArray mxCreateCharArray_700

mwSize mxGetNumberOfDimensions_700(const mxArray *array);
/* The extents are 32-bit elements; read through a size_t pointer on a 64-bit platform, two of them
   would merge into one. */
const mwSize *mxGetDimensions_700(const mxArray *array);
int mxGetString_700(const mxArray *array, char *buffer, mwSize length);
mxArray *mxGetField_700(const mxArray *array, mwIndex index, const char *name);
mwIndex *mxGetJc_700(const mxArray *array);
mxArray *mxCreateNumericArray_700(mwSize ndim, const mwSize *dims, mxClassID class_id, mxComplexity flag);
mxArray *mxCreateStructMatrix_700(mwSize m, mwSize n, int nfields, const char **names);
void mxSetFieldByNumber_700(mxArray *array, mwIndex index, int field, mxArray *value);
int mxSetDimensions_700(mxArray *array, const mwSize *dims, mwSize ndim);
mxArray *mxCreateCellMatrix_700(mwSize m, mwSize n);
void mxSetCell_700(mxArray *array, mwIndex index, mxArray *value);
mxArray *mxGetCell_700(const mxArray *array, mwIndex index);
mxArray *mxCreateCharMatrixFromStrings_700(mwSize m, const char **str);
mxArray *mxCreateLogicalArray_700(mwSize ndim, const mwSize *dims);
mxArray *mxCreateCharArray_700(mwSize ndim, const mwSize *dims);

bool mxIsChar(const mxArray *array);
bool mxIsCell(const mxArray *array);
bool mxIsComplex(const mxArray *array);
bool mxIsSparse(const mxArray *array);
mxClassID mxGetClassID(const mxArray *array);
/* These counts are size_t even though the sizes above are mwSize, so passing one on to a create
   function narrows it. */
size_t mxGetM(const mxArray *array);
size_t mxGetN(const mxArray *array);
size_t mxGetNumberOfElements(const mxArray *array);
void *mxGetData(const mxArray *array);
/* The imaginary parts lie in a block apart from the real ones of mxGetData, not interleaved with
   them. */
void *mxGetImagData(const mxArray *array);
void mxSetData(mxArray *array, void *data);
size_t mxGetElementSize(const mxArray *array);
mxChar *mxGetChars(const mxArray *array);
int mxGetNumberOfFields(const mxArray *array);
const char *mxGetFieldNameByNumber(const mxArray *array, int field);
mxArray *mxCreateDoubleScalar(double value);
mxArray *mxCreateLogicalScalar(bool value);
mxArray *mxCreateString(const char *text);
void mxDestroyArray(mxArray *array);
void *mxCalloc(size_t count, size_t size);
void *mxMalloc(size_t size);
void mxFree(void *block);

int mexPrintf(const char *format, ...);
/* Does not return to its caller. The declaration does not say so to the compiler, which still
   expects a return value on the path after a call. */
void mexErrMsgIdAndTxt(const char *identifier, const char *format, ...);
void mexWarnMsgIdAndTxt(const char *identifier, const char *format, ...);
/* The inputs are pointers to non-const arrays, so the const prhs of mexFunction cannot be passed
   on without a cast. */
int mexCallMATLAB(int nlhs, mxArray *plhs[], int nrhs, mxArray *prhs[], const char *name);

/* The host looks this function up by its plain name, which the extern "C" around it preserves in
   C++. */
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

#ifdef __cplusplus
}
#endif

#endif
