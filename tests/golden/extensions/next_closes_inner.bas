' NEXT naming an outer FOR closes the block IFs and inner FOR loops left open inside
' it: ELSE IF written as two words opens a new IF that END IF never closes.
FOR A = 1 TO 15
  IF A MOD 15 = 0 THEN
    PRINT "FizzBuzz";
  ELSE IF A MOD 3 = 0 THEN
    PRINT "Fizz";
  ELSE IF A MOD 5 = 0 THEN
    PRINT "Buzz";
  ELSE
    PRINT A;
  END IF
NEXT A
PRINT
' The inner loop ends with the outer NEXT; one that runs no time goes on with it too.
FOR I = 1 TO 3
  FOR J = 1 TO I - 1
    PRINT I * 10 + J;
NEXT I
PRINT
' expect:  1 2Fizz 4BuzzFizz 7 8FizzBuzz 11Fizz 13 14FizzBuzz
' expect:  21 31
