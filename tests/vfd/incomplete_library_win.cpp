// A library named SG_VFD.DLL that has only one of the four functions: the loader must
// pass it over.
extern "C" __declspec(dllexport) unsigned char iMONVFD_Init(int, int) { return 1; }
