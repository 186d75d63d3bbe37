# Writes the demo's machine file: drive A a changer over the disks that
# author wrote into media/ (as many as it needed), drive C a scratch
# directory that demo/run-demo makes afresh. cmake -DDEMO_DIR=... -P this
file(GLOB disks RELATIVE ${DEMO_DIR} ${DEMO_DIR}/media/disk*)
set(ordered "")
list(LENGTH disks count)
foreach(n RANGE 1 ${count})
  if(EXISTS ${DEMO_DIR}/media/disk${n})
    string(APPEND ordered " media/disk${n}")
  endif()
endforeach()
file(WRITE ${DEMO_DIR}/machine.ini
"; The DOS machine of the demo (see zarnok-boot(1)): drive A is a changer
; holding the sample disks, drive C a scratch directory that
; demo/run-demo makes afresh for every run.
[drive A]
type = removable
media =${ordered}

[drive C]
type = fixed
path = scratch/drive_c

[environment]
TMP = C:\\TEMP

[windows]
directory = C:\\WINDOWS
system = C:\\WINDOWS\\SYSTEM
profile = C:\\WINDOWS\\WIN.INI

[program]
path = A:\\BOOT.EXE
")
