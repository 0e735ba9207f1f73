/* Test stand-in exporting the codec library's version functions. */
typedef struct
{
    unsigned int uMajor;
    unsigned int uMinor;
    unsigned int uRevision;
    unsigned int uReserved;
} OpenH264Version;

#if defined(FAKE_VARIANT_basic) || defined(FAKE_VARIANT_both)
/* Built only under the basic or both variant; returns version 1.2.3 by value. */
OpenH264Version WelsGetCodecVersion(void)
{
    OpenH264Version v = {1, 2, 3, 0};
    return v;
}
#endif

#if defined(FAKE_VARIANT_both)
/* Only the both variant also has this out-parameter form, which reports 7.8.9, so a test can tell
   which of the two calls was read. */
void WelsGetCodecVersionEx(OpenH264Version *v)
{
    v->uMajor = 7;
    v->uMinor = 8;
    v->uRevision = 9;
    v->uReserved = 0;
}
#endif

#if defined(FAKE_VARIANT_none)
/* The none variant has neither version function; this one keeps the translation unit non-empty. */
int fakeOpenH264Nothing(void)
{
    return 0;
}
#endif
