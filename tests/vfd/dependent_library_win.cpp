// A library named SG_VFD.DLL with all four functions that needs a DLL of its own,
// as a vendor library may: where that DLL cannot be found, the library cannot load,
// and the loader must pass it over without an error box.
extern "C" __declspec(dllimport) int VfdDependencyAnswer();

extern "C" __declspec(dllexport) unsigned char iMONVFD_Init(int, int) {
  return static_cast<unsigned char>(VfdDependencyAnswer());
}
extern "C" __declspec(dllexport) unsigned char iMONVFD_IsInited() { return 0; }
extern "C" __declspec(dllexport) unsigned char iMONVFD_SetText(const char*, const char*) {
  return 0;
}
extern "C" __declspec(dllexport) void iMONVFD_Uninit() {}
