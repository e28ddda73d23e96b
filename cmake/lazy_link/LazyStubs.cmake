# Writes the first-call stubs of a shared library (see LumetraLazyLink.cmake).
# cmake -DNM=<nm> -DLIBRARY=<file> -DPREFIX=<c identifier> -DOUTPUT=<file.c> -P LazyStubs.cmake
#
# One stub for every function the library exports under its default version:
# a jump through a slot that first holds the resolver and then the library's
# own function. Weak symbols are left out: those are the C++ inline functions
# and templates every object of the suite defines again itself, and a stub
# would take them over from the suite's own copies. Exported data has no stub:
# a program that uses it does not link, so it can never quietly read a copy.
foreach(var NM LIBRARY PREFIX OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "LazyStubs.cmake: ${var} not given")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "LazyStubs.cmake: ${NM} could not list ${LIBRARY}: ${errors}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [Ti] [A-Za-z_][A-Za-z0-9_]*(@@[A-Za-z0-9_.]+)?\n" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [Ti] ([A-Za-z0-9_]+).*$" "\\1" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "LazyStubs.cmake: ${LIBRARY} exports no function")
endif()

# One line of assembly a string, written in chunks: appending every line to
# one growing variable copies it each time.
function(_lazy_write_part file part)
  set(chunk "")
  set(index 0)
  foreach(name IN LISTS names)
    if(part STREQUAL "text")
      string(APPEND chunk
        "\".globl ${name}\\n.hidden ${name}\\n.type ${name},@function\\n${name}:\\n"
        "  jmp *${PREFIX}_slots+${index}*8(%rip)\\n.size ${name},.-${name}\\n"
        ".Lresolve_${index}:\\n  pushq $${index}\\n  jmp ${PREFIX}_first_call\\n\"\n")
    elseif(part STREQUAL "slots")
      string(APPEND chunk "\"  .quad .Lresolve_${index}\\n\"\n")
    elseif(part STREQUAL "offsets")
      string(APPEND chunk "\"  .long .Lname_${index}-${PREFIX}_names\\n\"\n")
    else()
      string(APPEND chunk "\".Lname_${index}: .asciz \\\"${name}\\\"\\n\"\n")
    endif()
    math(EXPR index "${index} + 1")
    math(EXPR in_chunk "${index} % 256")
    if(in_chunk EQUAL 0)
      file(APPEND "${file}" "${chunk}")
      set(chunk "")
    endif()
  endforeach()
  file(APPEND "${file}" "${chunk}")
endfunction()

set(out "${OUTPUT}.tmp")
file(WRITE "${out}" "/* Generated from ${LIBRARY} by LazyStubs.cmake: ${count} functions. */
#include <stddef.h>

__attribute__((visibility(\"hidden\"))) const size_t ${PREFIX}_count = ${count};

__asm__(
\".text\\n\"
\".p2align 4\\n\"
")
_lazy_write_part("${out}" text)
file(APPEND "${out}" "/* The stubs' common first path: the arguments of the call in flight are kept
   (integer and vector registers, the vector count of a variadic call in rax),
   the resolver returns the function's address, and the call goes on there as
   if it had been made to it directly. */
\".globl ${PREFIX}_first_call\\n.hidden ${PREFIX}_first_call\\n\"
\".type ${PREFIX}_first_call,@function\\n\"
\"${PREFIX}_first_call:\\n\"
\"  .cfi_startproc\\n\"
\"  .cfi_adjust_cfa_offset 8\\n\"
\"  pushq %rdi\\n  .cfi_adjust_cfa_offset 8\\n\"
\"  pushq %rsi\\n  .cfi_adjust_cfa_offset 8\\n\"
\"  pushq %rdx\\n  .cfi_adjust_cfa_offset 8\\n\"
\"  pushq %rcx\\n  .cfi_adjust_cfa_offset 8\\n\"
\"  pushq %r8\\n  .cfi_adjust_cfa_offset 8\\n\"
\"  pushq %r9\\n  .cfi_adjust_cfa_offset 8\\n\"
\"  pushq %rax\\n  .cfi_adjust_cfa_offset 8\\n\"
\"  subq $136, %rsp\\n  .cfi_adjust_cfa_offset 136\\n\"
\"  movdqu %xmm0, 0(%rsp)\\n  movdqu %xmm1, 16(%rsp)\\n\"
\"  movdqu %xmm2, 32(%rsp)\\n  movdqu %xmm3, 48(%rsp)\\n\"
\"  movdqu %xmm4, 64(%rsp)\\n  movdqu %xmm5, 80(%rsp)\\n\"
\"  movdqu %xmm6, 96(%rsp)\\n  movdqu %xmm7, 112(%rsp)\\n\"
\"  movq 192(%rsp), %rdi\\n\"
\"  call ${PREFIX}_resolve\\n\"
\"  movq %rax, %r11\\n\"
\"  movdqu 0(%rsp), %xmm0\\n  movdqu 16(%rsp), %xmm1\\n\"
\"  movdqu 32(%rsp), %xmm2\\n  movdqu 48(%rsp), %xmm3\\n\"
\"  movdqu 64(%rsp), %xmm4\\n  movdqu 80(%rsp), %xmm5\\n\"
\"  movdqu 96(%rsp), %xmm6\\n  movdqu 112(%rsp), %xmm7\\n\"
\"  addq $136, %rsp\\n  .cfi_adjust_cfa_offset -136\\n\"
\"  popq %rax\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  popq %r9\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  popq %r8\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  popq %rcx\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  popq %rdx\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  popq %rsi\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  popq %rdi\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  addq $8, %rsp\\n  .cfi_adjust_cfa_offset -8\\n\"
\"  jmp *%r11\\n\"
\"  .cfi_endproc\\n\"
\".size ${PREFIX}_first_call,.-${PREFIX}_first_call\\n\"
\".data\\n\"
\".p2align 3\\n\"
\".globl ${PREFIX}_slots\\n.hidden ${PREFIX}_slots\\n\"
\"${PREFIX}_slots:\\n\"
")
_lazy_write_part("${out}" slots)
file(APPEND "${out}" "\".section .rodata\\n\"
\".p2align 2\\n\"
\".globl ${PREFIX}_name_offsets\\n.hidden ${PREFIX}_name_offsets\\n\"
\"${PREFIX}_name_offsets:\\n\"
")
_lazy_write_part("${out}" offsets)
file(APPEND "${out}" "\".globl ${PREFIX}_names\\n.hidden ${PREFIX}_names\\n\"
\"${PREFIX}_names:\\n\"
")
_lazy_write_part("${out}" names)
file(APPEND "${out}" "\".text\\n\"
);
")
file(RENAME "${out}" "${OUTPUT}")
