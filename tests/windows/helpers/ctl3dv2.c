/* A stand-in CTL3DV2 library: nothing but its version block (ctl3dv2.rc.in). */
int ctl3dv2_stand_in(void) { return 0; }
