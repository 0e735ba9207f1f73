# cmake -DOUT=file -DINPUTS="a|b|..." -P ConcatFiles.cmake: writes the inputs
# one after the other into OUT, each followed by a line break.
string(REPLACE "|" ";" inputs "${INPUTS}")
file(WRITE "${OUT}.tmp" "")
foreach(f ${inputs})
  file(READ "${f}" content)
  file(APPEND "${OUT}.tmp" "${content}\n")
endforeach()
file(RENAME "${OUT}.tmp" "${OUT}")
