// SDL glue lives here
