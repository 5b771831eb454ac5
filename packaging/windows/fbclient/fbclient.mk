# Cross-builds fbclient.dll (x86_64-w64-mingw32) from a Firebird 3.0 source tree that
# scripts/fbclient-windows.sh has prepared: the sources are the ones the tree's own MSVC projects
# list for the client library (yvalve, remote, common), linked with the tree's export list.
# SRC: the prepared tree; TOMMATH: libtommath's sources; OUT: objects and the DLL; CASE: the
# folder of headers that forward MSVC's spelling of Windows headers to MinGW's; ICU_INCLUDE: a
# folder holding only ICU's headers (the client loads ICU at run time, if ever).
CC := x86_64-w64-mingw32-gcc-posix
CXX := x86_64-w64-mingw32-g++-posix
WINDRES := x86_64-w64-mingw32-windres
HERE := $(dir $(lastword $(MAKEFILE_LIST)))

project_sources = $(shell sed -n 's/.*<ClCompile Include="\([^"]*\)".*/\1/p' \
    $(SRC)/builds/win32/msvc14/$(1).vcxproj | tr '\\' '/' | sed 's#^\.\./\.\./\.\./##')
SOURCES := $(foreach p,yvalve remote common,$(call project_sources,$(p)))
OBJECTS := $(patsubst %.cpp,$(OUT)/obj/%.o,$(SOURCES))
TOMMATH_OBJECTS := $(patsubst $(TOMMATH)/%.c,$(OUT)/tommath/%.o,$(wildcard $(TOMMATH)/bn_*.c))

DEFINES := -DWIN32 -DMINGW -DSUPERSERVER -DNDEBUG -D_LIB
INCLUDES := -I$(CASE) -I$(SRC)/src/include -I$(SRC)/src/include/gen -I$(TOMMATH) \
    -isystem $(ICU_INCLUDE)
# The warnings its code gives by design, each switched off by name: the legacy isc_* calls and
# libtommath's old names it keeps using, offsetof on its memory blocks, delete of the void* a
# security descriptor is kept as, a string literal passed to SSPI's char*, a flag passed as a
# thread's void* argument in server-only code, a dllimport on a typedef, and a false overflow
# report inside MinGW's own interlocked intrinsics.
WARNINGS := -Wno-deprecated-declarations -Wno-invalid-offsetof -Wno-delete-incomplete \
    -Wno-write-strings -Wno-int-to-pointer-cast -Wno-attributes -Wno-stringop-overflow
CFLAGS := -O2 -fno-strict-aliasing
# The code base is C++03 and relies on the behaviours these flags keep (as Firebird's own
# POSIX build does).
CXXFLAGS := -std=gnu++03 -O2 -fno-delete-null-pointer-checks -fno-lifetime-dse \
    -fno-strict-aliasing $(WARNINGS)
LIBS := -lws2_32 -ladvapi32 -lmpr -luser32 -lshell32 -lole32

$(OUT)/fbclient.dll: $(OBJECTS) $(TOMMATH_OBJECTS) $(OUT)/fbclient.res
	$(CXX) -shared -static -s -o $@ $^ $(SRC)/builds/win32/defs/firebird.def $(LIBS)

$(OUT)/obj/gen/%.o: $(SRC)/gen/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $(DEFINES) $(INCLUDES) -c $< -o $@

# The CRC32C code uses the SSE 4.2 instruction; the library picks it only where the CPU has it.
$(OUT)/obj/src/common/CRC32C.o: CXXFLAGS += -msse4.2

$(OUT)/obj/src/%.o: $(SRC)/src/%.cpp
	@mkdir -p $(@D)
	$(CXX) $(CXXFLAGS) $(DEFINES) $(INCLUDES) -c $< -o $@

$(OUT)/tommath/%.o: $(TOMMATH)/%.c
	@mkdir -p $(@D)
	$(CC) $(CFLAGS) -I$(TOMMATH) -c $< -o $@

$(OUT)/fbclient.res: $(HERE)fbclient.rc $(SRC)/src/jrd/build_no.h
	$(WINDRES) -I$(SRC)/src/jrd -O coff $< $@
